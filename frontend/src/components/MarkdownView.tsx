import 'katex/dist/katex.min.css';
import 'highlight.js/styles/github.css';
import './markdown.css';
import type { ComponentProps } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import rehypeKatex from 'rehype-katex';
import remarkBreaks from 'remark-breaks';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import { cn } from '@/lib/utils';

const remarkPlugins = [remarkGfm, remarkMath, remarkBreaks];
// Only fenced blocks that name their language are highlighted.
const rehypePlugins: ComponentProps<typeof ReactMarkdown>['rehypePlugins'] = [
  rehypeKatex,
  [rehypeHighlight, { detect: false }],
];

const components: Components = {
  a: ({ node: _node, ...props }) => <a {...props} target="_blank" rel="noreferrer" />,
};

/** Markdown in the GitHub dialect with mathematics and highlighted code. */
export default function MarkdownView({ content, className }: { content: string; className?: string }) {
  return (
    <div
      data-markdown
      className={cn(
        'prose prose-sm max-w-none dark:prose-invert',
        'prose-headings:text-foreground prose-strong:text-foreground prose-blockquote:text-foreground',
        'prose-a:text-primary',
        'prose-pre:border prose-pre:border-border prose-pre:bg-background prose-pre:text-foreground',
        'prose-code:rounded prose-code:bg-muted prose-code:px-1 prose-code:py-0.5 prose-code:font-normal',
        'prose-code:before:content-none prose-code:after:content-none',
        '[&_pre_code]:bg-transparent [&_pre_code]:p-0',
        className,
      )}
    >
      <ReactMarkdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={components}>
        {content}
      </ReactMarkdown>
    </div>
  );
}
