// The code editor of code answers, fetched with its language modes the first time a code question shows.
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { defaultHighlightStyle, indentUnit, StreamLanguage, syntaxHighlighting, type StreamParser } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView, keymap, lineNumbers } from '@codemirror/view';
import { useEffect, useRef, useState } from 'react';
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

const theme = EditorView.theme({
  '&': { height: '100%', backgroundColor: '#fafafa' },
  '.cm-scroller': { fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace', lineHeight: '1.6' },
  '.cm-content': { fontSize: '14px', padding: '8px 12px' },
  '.cm-gutters': { backgroundColor: '#f4f4f5', border: 'none' },
  '.cm-line': { padding: '0 2px' },
});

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
              syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
              EditorView.lineWrapping,
              EditorState.tabSize.of(spaces),
              indentUnit.of(' '.repeat(spaces)),
              keymap.of(editorKeys),
              EditorView.updateListener.of((update) => {
                if (update.docChanged) latest.current.onChange(update.state.doc.toString());
              }),
              theme,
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
    if (current !== value) editor.dispatch({ changes: { from: 0, to: current.length, insert: value } });
  }, [value]);

  if (failed) return null;
  return <div ref={host} data-testid="code-editor" className="h-full min-h-0 overflow-hidden" />;
}
