// The code editor's indentation as the learner types.
import { EditorView } from '@codemirror/view';
import { render, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import CodeEditor from '@/stage/CodeEditor';
import type { QuestionLanguage } from '@/stage/questions';

/** Opens the editor on `doc`, types `typed` at its end as a keystroke would, and gives the last line. */
async function typeAtEnd(language: QuestionLanguage, doc: string, typed: string): Promise<string> {
  let text = doc;
  const { container } = render(<CodeEditor language={language} value={doc} onChange={(t) => (text = t)} />);
  await waitFor(() => expect(container.querySelector('.cm-content')).not.toBeNull());
  const view = EditorView.findFromDOM(container.querySelector('.cm-editor') as HTMLElement)!;
  const end = view.state.doc.length;
  view.dispatch({ changes: { from: end, insert: typed }, selection: { anchor: end + typed.length }, userEvent: 'input.type' });
  const lines = text.split('\n');
  return lines[lines.length - 1];
}

describe('a typed closing brace', () => {
  it.each([
    ['ends a function at the left margin', 'int main() {\n    return 0;\n    ', '}', '}'],
    ['ends an inner block at its opening line', 'int main() {\n    if (x) {\n        y();\n        ', '}', '    }'],
    ['leaves a brace typed after code alone', 'int main() {\n    f(); ', '}', '    f(); }'],
  ])('in C %s', async (_name, doc, typed, expected) => {
    expect(await typeAtEnd('c', doc, typed)).toBe(expected);
  });

  it('in Python leaves the line as typed: there the indentation is the program', async () => {
    expect(await typeAtEnd('python', 'if x:\n    a = 1\n    ', 'else:')).toBe('    else:');
  });
});
