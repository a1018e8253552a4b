// The operation queue: one registered operation at a time, with de-duplication, history and events.
import type { ActionRegistry, OperationResult, Params } from './registry';

export type OperationStatus = 'pending' | 'running' | 'done' | 'error' | 'cancelled';
export type OperationSource = 'http-api' | 'ui-button' | 'debug';

export interface OperationRecord {
  id: string;
  action: string;
  params: Params;
  sourceId?: string;
  source?: OperationSource;
  status: OperationStatus;
  createdAt: number;
  startedAt?: number;
  endedAt?: number;
  durationMs?: number;
  result?: OperationResult;
  verification?: { verified: boolean; note?: string; stateBefore: object; stateAfter: object };
  error?: string;
}

export type QueueEventType = 'enqueued' | 'started' | 'completed' | 'failed' | 'cancelled';
export interface QueueEvent {
  type: QueueEventType;
  operation: OperationRecord;
}

export interface EnqueueRequest {
  action: string;
  params?: Params;
  sourceId?: string;
  source?: OperationSource;
}

const HISTORY_LIMIT = 200;
const INTER_TASK_DELAY = 50;
let counter = 0;

export class OperationQueue {
  private running: { record: OperationRecord; abort: AbortController } | null = null;
  private pending: OperationRecord[] = [];
  private history: OperationRecord[] = [];
  private subscribers: ((event: QueueEvent) => void)[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly registry: ActionRegistry) {}

  private emit(type: QueueEventType, record: OperationRecord): void {
    const event = { type, operation: { ...record } };
    for (const subscriber of [...this.subscribers]) {
      try {
        subscriber(event);
      } catch {
        // a failing subscriber is skipped
      }
    }
  }

  private remember(record: OperationRecord): void {
    this.history.push({ ...record });
    if (this.history.length > HISTORY_LIMIT) this.history.splice(0, this.history.length - HISTORY_LIMIT);
  }

  private finish(record: OperationRecord, status: OperationStatus, type: QueueEventType): void {
    record.status = status;
    record.endedAt = Date.now();
    record.durationMs = record.endedAt - (record.startedAt ?? record.createdAt);
    this.remember(record);
    this.emit(type, record);
  }

  enqueue(request: EnqueueRequest): string {
    const params = request.params ?? {};
    const checked = this.registry.validate(request.action, params);
    if (!checked.valid) throw new Error(checked.error);
    if (request.sourceId === undefined && this.registry.get(request.action)?.dedupStrategy === 'replace') {
      const replaced = this.pending.filter((r) => r.action === request.action);
      this.pending = this.pending.filter((r) => r.action !== request.action);
      for (const r of replaced) this.finish(r, 'cancelled', 'cancelled');
      if (this.running?.record.action === request.action) {
        const { record, abort } = this.running;
        abort.abort();
        this.running = null;
        this.finish(record, 'cancelled', 'cancelled');
      }
    }
    const record: OperationRecord = {
      id: `op_${Date.now()}_${++counter}`,
      action: request.action,
      params,
      status: 'pending',
      createdAt: Date.now(),
    };
    if (request.sourceId !== undefined) {
      record.sourceId = request.sourceId;
      record.source = request.source ?? 'http-api';
    } else if (request.source !== undefined) record.source = request.source;
    this.remember(record);
    this.pending.push(record);
    this.emit('enqueued', record);
    this.schedule(0);
    return record.id;
  }

  private schedule(delay = INTER_TASK_DELAY): void {
    if (this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.runNext();
    }, delay);
  }

  private async runNext(): Promise<void> {
    if (this.running || this.pending.length === 0) return;
    const record = this.pending.shift()!;
    const abort = new AbortController();
    const slot = { record, abort };
    this.running = slot;
    record.status = 'running';
    record.startedAt = Date.now();
    this.emit('started', record);
    let result: OperationResult;
    try {
      result = await this.registry.execute(record.action, record.params, abort.signal);
    } catch (err) {
      result = { success: false };
      record.error = err instanceof Error ? err.message : String(err);
    }
    if (abort.signal.aborted) {
      if (this.pending.length > 0) this.schedule();
      return;
    }
    // The queue is free before the record's end is announced.
    if (this.running === slot) this.running = null;
    if (record.error !== undefined) {
      record.verification = { verified: false, note: '执行异常', stateBefore: {}, stateAfter: {} };
      this.finish(record, 'error', 'failed');
    } else {
      record.result = result;
      const note = result.success ? undefined : String(result.data?.error ?? '');
      record.verification = { verified: result.success, ...(note !== undefined ? { note } : {}), stateBefore: {}, stateAfter: {} };
      if (result.success) this.finish(record, 'done', 'completed');
      else {
        record.error = typeof result.data?.error === 'string' ? result.data.error : '操作返回失败';
        this.finish(record, 'error', 'failed');
      }
    }
    if (this.pending.length > 0) this.schedule();
  }

  getQueue(): OperationRecord[] {
    return [...(this.running ? [this.running.record] : []), ...this.pending];
  }

  onEvent(subscriber: (event: QueueEvent) => void): () => void {
    this.subscribers.push(subscriber);
    return () => {
      this.subscribers = this.subscribers.filter((s) => s !== subscriber);
    };
  }

  private recordFinished(action: string, params: Params, success: boolean, note: string | undefined, source: OperationSource): void {
    const now = Date.now();
    const record: OperationRecord = {
      id: `op_${now}_${++counter}`,
      action,
      params,
      source,
      status: success ? 'done' : 'error',
      createdAt: now,
      startedAt: now,
      endedAt: now,
      durationMs: 0,
      verification: { verified: success, note, stateBefore: {}, stateAfter: {} },
    };
    this.remember(record);
    this.emit(success ? 'completed' : 'failed', record);
  }

  recordEvent(action: string, params: Params, success: boolean, note?: string): void {
    this.recordFinished(action, params, success, note, 'ui-button');
  }

  recordDebugEvent(action: string, params: Params, success: boolean, note?: string): void {
    this.recordFinished(action, params, success, note, 'debug');
  }

  getHistory(): OperationRecord[] {
    return [...this.history];
  }

  getInterTaskDelay(): number {
    return INTER_TASK_DELAY;
  }
}
