// Page of the keystroke latency benchmark (bench/frontend/editor-latency.mjs): the answer editor's code
// editor and a plain text area side by side, holding the same 2,000-line file.
import '@/index.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import CodeEditor, { type CodeEditorHandle } from '@/stage/CodeEditor';

const LINES = 2000;
const text = Array.from({ length: LINES }, (_, i) =>
  i % 10 === 0 ? `def step_${i}(values, scale=${i}):` : `    total_${i} = sum(v * scale for v in values) + ${i}  # line ${i}`,
).join('\n');

let editor: CodeEditorHandle | null = null;
const samples: number[] = [];

// From the key's event time to the end of the frame that shows its effect.
document.addEventListener(
  'keydown',
  (event) => {
    const start = event.timeStamp;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => samples.push(performance.now() - start);
      channel.port2.postMessage(null);
    });
  },
  true,
);

function Bench() {
  const [value, setValue] = useState(text);
  return (
    <div style={{ display: 'flex', height: '100vh' }}>
      <div style={{ flex: 1, minWidth: 0 }}>
        <CodeEditor language="python" value={value} onChange={setValue} handle={(h) => (editor = h)} />
      </div>
      <textarea id="plain" defaultValue={text} spellCheck={false} style={{ flex: 1, fontFamily: 'monospace', fontSize: 14 }} />
    </div>
  );
}

Object.assign(window, {
  __bench: {
    ready: () => editor !== null,
    /** Puts the caret in the middle of the file in the code editor or the text area. */
    focus(target: 'editor' | 'plain') {
      const middle = text.indexOf(`line ${LINES / 2}`);
      if (target === 'editor') {
        editor!.setCaret(middle);
        editor!.focus();
      } else {
        const area = document.getElementById('plain') as HTMLTextAreaElement;
        area.focus();
        area.setSelectionRange(middle, middle);
      }
    },
    count: () => samples.length,
    take: () => samples.splice(0),
  },
});

createRoot(document.getElementById('root')!).render(<Bench />);
