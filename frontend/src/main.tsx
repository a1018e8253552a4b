// The bridge comes first: it registers the window's close listener before anything else runs.
import './bridge';
import './index.css';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { Root } from './Root';

const root = createRoot(document.getElementById('root')!);
// Rendered within this task, so that the browser draws no empty frame in between.
flushSync(() => root.render(<Root />));
