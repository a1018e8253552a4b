// Views describe their current state for the automation bridge's debug snapshot.

export type DebugProvider = () => unknown;

const providers = new Map<string, DebugProvider>();

/** Registers the provider of a view under its name; returns the removal. */
export function registerDebugProvider(name: string, provider: DebugProvider): () => void {
  providers.set(name, provider);
  return () => {
    if (providers.get(name) === provider) providers.delete(name);
  };
}

/** Whether a view has registered a provider under that name (whether it is mounted). */
export const hasDebugProvider = (name: string) => providers.has(name);

/** One entry per registered provider: what it returns now, or {_error} when it throws. */
export function debugComponents(): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [name, provider] of providers) {
    try {
      out[name] = provider();
    } catch (err) {
      out[name] = { _error: err instanceof Error ? err.message : String(err) };
    }
  }
  return out;
}
