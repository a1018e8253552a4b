// Test page for the visualization panel, mounted through its lazy slot like the stage player's result tab.
// The files come from window.__viz ({data, questionId}); window.__setViz replaces them.
import '@/index.css';
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { VisualizationSlot } from '@/lazy';
import type { VisualizationFile } from '@/viz/types';

interface Input {
  data: VisualizationFile[];
  questionId?: string;
}

declare global {
  interface Window {
    __viz?: Input;
    __setViz?: (input: Input | null) => void;
    /** Renders the host without size until __setViz is called. */
    __vizHidden?: boolean;
  }
}

function Host() {
  const [input, setInput] = useState<Input | null>(window.__viz ?? null);
  const [hidden, setHidden] = useState(!!window.__vizHidden);
  useEffect(() => {
    window.__setViz = (next) => {
      setHidden(false);
      setInput(next);
    };
  }, []);
  return <div style={{ height: '100vh', display: hidden ? 'none' : 'block' }}>{input && <VisualizationSlot data={input.data} questionId={input.questionId} />}</div>;
}

createRoot(document.getElementById('root')!).render(<Host />);
