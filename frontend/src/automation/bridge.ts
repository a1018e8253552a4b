// The page's half of the automation server: polls its pending commands, listens to its control events and
// pushes the debug snapshot, the chat messages and the automation log.
import { invoke, listen } from '@/bridge';
import { getQueue } from '@/ops/actions';
import type { Params } from '@/ops/registry';
import { useChatStore } from '@/stores/chat';
import { executePendingCommand, publishDiagnostic, type PendingCommand } from './commands';
import { runInLane } from './lane';
import { announceReady } from './ready';
import { pushDebugLog, pushDebugSnapshot, requestDebugSnapshot } from './snapshot';

export const POLL_INTERVAL_MS = 500;
export const SNAPSHOT_INTERVAL_MS = 1000;

/** A payload given as an object or as its JSON text. */
const payloadOf = (value: unknown): Params => {
  if (value === undefined || value === null || value === '') return {};
  const parsed: unknown = typeof value === 'string' ? JSON.parse(value) : value;
  return typeof parsed === 'object' && parsed !== null ? (parsed as Params) : {};
};

async function processPendingCommands(): Promise<void> {
  let batch: PendingCommand[];
  let parsed: Params[];
  try {
    const answer = await invoke<PendingCommand[] | null>('get_pending_commands');
    if (!Array.isArray(answer) || answer.length === 0) return;
    batch = answer;
    console.log('[debug-api] Processing pending commands:', batch.length);
    parsed = batch.map((c) => payloadOf(c.payload));
    await runInLane(batch.map((c, i) => () => executePendingCommand(c.command, parsed[i])));
  } catch (err) {
    console.error('[debug-api] processPendingCommands failed:', err);
    return;
  }
  // One snapshot for the batch and whatever its commands asked for.
  requestDebugSnapshot();
  try {
    await runInLane(batch.map((c, i) => () => getQueue().recordDebugEvent(c.command, parsed[i], true)));
  } catch {
    // recording is best effort
  }
  window.dispatchEvent(new CustomEvent('debug:command-received', { detail: { count: batch.length, commands: batch.map((c) => c.command) } }));
}

let stopCurrent: (() => void) | null = null;

/** Starts the bridge (stopping one started before); returns its stop function. */
export function startAutomationBridge(): () => void {
  stopCurrent?.();
  let snapshotTimer: ReturnType<typeof setInterval> | null = null;
  let stopped = false;

  void processPendingCommands();
  const pollTimer = setInterval(() => void processPendingCommands(), POLL_INTERVAL_MS);

  const unlisten = [
    listen('app:control:chat', (payload) => {
      try {
        const p = payloadOf(payload);
        publishDiagnostic('debug:control:chat', { message: p.message });
        void useChatStore
          .getState()
          .sendMessage(String(p.message))
          .catch((reason: unknown) => console.error('[debug-api] Failed to send chat message:', reason));
      } catch (err) {
        console.error('[debug-api] Failed to send chat message:', err);
      }
    }),
    // An operation that the host hands over with a snapshot's push instead of a poll: taken as the poll takes it,
    // its refusal recorded (and shown) the same way.
    listen('app:control:operation', (payload) => {
      try {
        void executePendingCommand('operation', payloadOf(payload));
      } catch (err) {
        console.error('[debug-api] Failed to enqueue operation:', err);
      }
    }),
    listen('app:control:reload', () => {
      console.log('[debug-api] Reload command received, reloading page...');
      window.location.reload();
    }),
  ];

  const offQueue = getQueue().onEvent((event) => {
    if (event.type !== 'completed' && event.type !== 'failed') return;
    const op = event.operation;
    requestDebugSnapshot();
    const done = op.status === 'done';
    const detail = op.verification?.note || (done ? 'ok' : op.error || 'failed');
    pushDebugLog(done ? 'info' : 'error', 'app:operation', op.action, op.durationMs ?? null, done ? 'success' : 'error', detail);
  });

  const offChat = useChatStore.subscribe((state) => {
    invoke('push_chat_state', { json: JSON.stringify(state.messages) }).catch(() => {});
  });

  const activate = () => {
    if (stopped) return;
    announceReady();
    pushDebugSnapshot();
    pushDebugLog('info', 'app:init', 'debug_api_init', null, 'success', 'Debug API initialized');
    snapshotTimer = setInterval(pushDebugSnapshot, SNAPSHOT_INTERVAL_MS);
  };
  invoke<{ enable?: boolean }>('read_debug_server_config').then(
    (config) => {
      if (config?.enable === true) activate();
    },
    () => activate(),
  );

  const stop = () => {
    stopped = true;
    clearInterval(pollTimer);
    if (snapshotTimer !== null) clearInterval(snapshotTimer);
    offQueue();
    offChat();
    for (const off of unlisten) off();
    if (stopCurrent === stop) stopCurrent = null;
  };
  stopCurrent = stop;
  return stop;
}
