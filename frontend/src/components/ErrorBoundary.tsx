import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  error: Error | null;
}

/** Replaces the whole application with a plain error page when rendering fails. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo): void {
    console.error('[ErrorBoundary] render error:', error);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div style={{ padding: 24, fontFamily: 'sans-serif', height: '100%', overflow: 'auto' }}>
        <h1 style={{ color: '#dc2626', fontSize: 20, margin: '0 0 12px' }}>Application Error</h1>
        <pre
          style={{
            background: '#f5f5f5',
            color: '#171717',
            padding: 12,
            borderRadius: 4,
            whiteSpace: 'pre-wrap',
            wordBreak: 'break-word',
            fontSize: 12,
          }}
        >
          {error.toString()}
          {error.stack ? `\n\n${error.stack}` : ''}
        </pre>
        <p>Please refresh the page to retry, or check the console for more details.</p>
      </div>
    );
  }
}
