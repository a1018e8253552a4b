import { Component, type ErrorInfo, type ReactNode } from 'react';
import { ErrorBanner } from '@/components/ui/misc';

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

interface ViewBoundaryProps {
  /** Names the view in the log; a new name starts the view afresh. */
  name: string;
  children: ReactNode;
}

/**
 * Keeps a rendering fault inside one view: the view shows the error with a retry that mounts it again,
 * while the shell, the navigation and the other views go on working.
 */
export class ViewBoundary extends Component<ViewBoundaryProps, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo): void {
    console.error(`[ViewBoundary] ${this.props.name} failed to render:`, error);
  }

  componentDidUpdate(previous: ViewBoundaryProps): void {
    if (previous.name !== this.props.name && this.state.error) this.setState({ error: null });
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="p-4" data-view-error={this.props.name}>
        <ErrorBanner onRetry={() => this.setState({ error: null })}>{`此视图出现错误：${error.message}`}</ErrorBanner>
      </div>
    );
  }
}
