// The page's one operation registry and queue, the operations the interface implements, and their toasts.
import { invoke } from '@/bridge';
import { toast } from '@/lib/toast';
import { OperationQueue, type QueueEvent } from './queue';
import { ActionRegistry, type OperationHandler, type ParameterSchema } from './registry';

let registry: ActionRegistry | null = null;
let queue: OperationQueue | null = null;
let initialised: Promise<{ registry: ActionRegistry; queue: OperationQueue }> | null = null;

export const getRegistry = () => (registry ??= new ActionRegistry());
export const getQueue = () => (queue ??= new OperationQueue(getRegistry()));

const dashboardEvent = (name: string, detail?: unknown) =>
  window.dispatchEvent(detail === undefined ? new Event(`calivorn:dashboard:${name}`) : new CustomEvent(`calivorn:dashboard:${name}`, { detail }));

/** A handler that checks one parameter against a fixed list and sends a dashboard event with it. */
const oneOf =
  (key: string, allowed: unknown[], label: string, event: string): OperationHandler =>
  (_ctx, params) => {
    const value = params[key];
    if (!allowed.includes(value)) return { success: false, data: { error: `${label}: ${String(value)}` } };
    dashboardEvent(event, { [key]: value });
    return { success: true, data: { [key]: value } };
  };

export const OPERATION_HANDLERS: Record<string, OperationHandler> = {
  switch_dashboard_view: oneOf('view', ['dashboard', 'courses'], 'Invalid view', 'switch_view'),
  set_heatmap_metric: oneOf('metric', ['attempts', 'stages', 'time'], 'Invalid metric', 'set_heatmap_metric'),
  set_heatmap_range: oneOf('months', [3, 6, 12], 'Invalid range', 'set_heatmap_range'),
  refresh_dashboard: () => {
    dashboardEvent('refresh');
    return { success: true };
  },
  navigate_to_recent_activity: (_ctx, params) => {
    dashboardEvent('navigate_activity', { index: params.index });
    return { success: true, data: { index: params.index } };
  },
};

interface ActionSchema {
  name: string;
  description: string;
  category: string;
  parameters?: ParameterSchema;
  dedup_strategy?: string;
}

/** Registers the operations that both the action schemas and the handler table name; runs once a page. */
export function initializeActions(): Promise<{ registry: ActionRegistry; queue: OperationQueue }> {
  initialised ??= (async () => {
    let schemas: ActionSchema[] = [];
    try {
      const answer = await invoke<ActionSchema[]>('get_action_schemas');
      if (Array.isArray(answer)) schemas = answer;
    } catch (reason) {
      console.warn('[init] get_action_schemas failed:', reason);
    }
    for (const schema of schemas) {
      const handler = Object.hasOwn(OPERATION_HANDLERS, schema.name) ? OPERATION_HANDLERS[schema.name] : undefined;
      if (!handler) {
        console.log(`[init] No handler for action: ${schema.name}`);
        continue;
      }
      getRegistry().register({
        name: schema.name,
        description: schema.description,
        category: schema.category,
        dedupStrategy: schema.dedup_strategy,
        parameters: schema.parameters,
        handler,
      });
    }
    return { registry: getRegistry(), queue: getQueue() };
  })();
  return initialised;
}

/** The text of an operation's failure toast. */
export function failureToastText({ operation: op }: QueueEvent): string {
  if (op.verification && !op.verification.verified) return `${op.action} 失败：状态验证未通过 (${op.verification.note ?? ''})`;
  return op.error || `${op.action} 执行失败`;
}

let toastsSubscribed = false;

/** Success and failure toasts of finished operations; subscribed once a page. */
export function subscribeOperationToasts(): void {
  if (toastsSubscribed) return;
  toastsSubscribed = true;
  getQueue().onEvent((event) => {
    const op = event.operation;
    if (op.source === 'debug') return;
    if (event.type === 'completed' && !op.action.startsWith('get_')) toast.success(`${op.action} 执行成功`);
    else if (event.type === 'failed') toast.error(failureToastText(event));
  });
}
