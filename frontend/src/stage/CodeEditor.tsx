// The code editor of code answers, fetched with its language modes the first time a code question shows.
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import {
  defaultHighlightStyle,
  indentOnInput,
  indentUnit,
  StreamLanguage,
  syntaxHighlighting,
  type StreamParser,
} from '@codemirror/language';
import { Compartment, EditorState } from '@codemirror/state';
import { oneDarkHighlightStyle } from '@codemirror/theme-one-dark';
import { EditorView, keymap, lineNumbers } from '@codemirror/view';
import { useEffect, useRef, useState } from 'react';
import { useIsDark } from '@/theme/useIsDark';
import type { QuestionLanguage } from './questions';

async function loadMode(language: QuestionLanguage): Promise<StreamParser<unknown>> {
  switch (language) {
    case 'matlab':
      return (await import('@codemirror/legacy-modes/mode/octave')).octave as StreamParser<unknown>;
    case 'c':
      return (await import('@codemirror/legacy-modes/mode/clike')).c as StreamParser<unknown>;
    default:
      return (await import('@codemirror/legacy-modes/mode/python')).python as StreamParser<unknown>;
  }
}

// Ctrl+Enter belongs to the stage player (submit), not to the editor's blank-line command.
const editorKeys = [indentWithTab, ...defaultKeymap.filter((binding) => binding.key !== 'Mod-Enter'), ...historyKeymap];

const layout = EditorView.theme({
  '&': { height: '100%' },
  '.cm-scroller': { fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace', lineHeight: '1.6' },
  '.cm-content': { fontSize: '14px', padding: '8px 12px' },
  '.cm-gutters': { border: 'none' },
  '.cm-line': { padding: '0 2px' },
});

const light = [
  EditorView.theme({ '&': { backgroundColor: '#fafafa' }, '.cm-gutters': { backgroundColor: '#f4f4f5' } }),
  syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
];

// The dark theme's neutral greys (zinc 900 and 800), so the editor sits in the page like its other panes.
const dark = [
  EditorView.theme(
    {
      '&': { backgroundColor: '#18181b', color: '#e4e4e7' },
      '.cm-gutters': { backgroundColor: '#27272a', color: '#a1a1aa' },
      '.cm-activeLineGutter': { backgroundColor: '#3f3f46' },
      '.cm-cursor, .cm-dropCursor': { borderLeftColor: '#e4e4e7' },
      '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection': { backgroundColor: '#3f3f46' },
    },
    { dark: true },
  ),
  syntaxHighlighting(oneDarkHighlightStyle, { fallback: true }),
];

/** What the answer editor may do with the code editor. */
export interface CodeEditorHandle {
  caret(): number;
  setCaret(position: number): void;
  focus(): void;
}

interface CodeEditorProps {
  language: QuestionLanguage;
  value: string;
  onChange: (text: string) => void;
  handle?: (handle: CodeEditorHandle | null) => void;
}

export default function CodeEditor({ language, value, onChange, handle }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef({ value, onChange, handle });
  latest.current = { value, onChange, handle };
  const [failed, setFailed] = useState(false);
  const isDark = useIsDark();
  const colours = useRef(new Compartment());
  const darkRef = useRef(isDark);
  darkRef.current = isDark;
  // Set while the document is replaced from outside: that is no edit of the learner's.
  const replacing = useRef(false);

  // Built anew for each language.
  useEffect(() => {
    let cancelled = false;
    setFailed(false);
    loadMode(language).then(
      (mode) => {
        if (cancelled || !host.current) return;
        const spaces = language === 'matlab' ? 2 : 4;
        const editor = new EditorView({
          parent: host.current,
          state: EditorState.create({
            doc: latest.current.value,
            extensions: [
              lineNumbers(),
              history(),
              StreamLanguage.define(mode),
              EditorView.lineWrapping,
              EditorState.tabSize.of(spaces),
              indentUnit.of(' '.repeat(spaces)),
              // A "}" typed at the start of a C line takes the indentation of its block's opening line.
              // Python keeps what the learner typed: there the indentation is the program.
              language === 'c' ? indentOnInput() : [],
              keymap.of(editorKeys),
              EditorView.updateListener.of((update) => {
                if (update.docChanged && !replacing.current) latest.current.onChange(update.state.doc.toString());
              }),
              layout,
              colours.current.of(darkRef.current ? dark : light),
            ],
          }),
        });
        view.current = editor;
        latest.current.handle?.({
          caret: () => editor.state.selection.main.head,
          setCaret: (position) => editor.dispatch({ selection: { anchor: Math.min(position, editor.state.doc.length) } }),
          focus: () => editor.focus(),
        });
      },
      (reason: unknown) => {
        if (cancelled) return;
        console.warn('[code-editor] language mode failed to load:', reason);
        setFailed(true);
      },
    );
    return () => {
      cancelled = true;
      view.current?.destroy();
      view.current = null;
      latest.current.handle?.(null);
    };
  }, [language]);

  // A source set from outside replaces the document.
  useEffect(() => {
    const editor = view.current;
    if (!editor) return;
    const current = editor.state.doc.toString();
    if (current === value) return;
    replacing.current = true;
    try {
      editor.dispatch({ changes: { from: 0, to: current.length, insert: value } });
    } finally {
      replacing.current = false;
    }
  }, [value]);

  // The colours follow the page's theme.
  useEffect(() => {
    view.current?.dispatch({ effects: colours.current.reconfigure(isDark ? dark : light) });
  }, [isDark]);

  if (failed) return null;
  return <div ref={host} data-testid="code-editor" data-theme={isDark ? 'dark' : 'light'} className="h-full min-h-0 overflow-hidden" />;
}
