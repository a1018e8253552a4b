import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runInLane, TURN_BUDGET_MS, type Step } from '@/automation/lane';

// The lane's clock is the page's: here a virtual one, moved by the steps as a view's work would move it.
let now = 0;
beforeEach(async () => {
  // A turn left by the test before ends with its task.
  await new Promise<void>((resolve) => setTimeout(resolve, 0));
  now = 1000;
  vi.spyOn(performance, 'now').mockImplementation(() => now);
});
afterEach(() => vi.restoreAllMocks());

const task = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The page's own work: a zero-delay timer set when `label` runs, which records what ran before it fired. */
function pageTaskAt(log: string[], label: string): Promise<void> {
  return new Promise((resolve) => {
    const start = () => setTimeout(() => (log.push('page'), resolve()), 0);
    const first = log.indexOf(label);
    if (first >= 0) start();
    else pending.set(label, start);
  });
}
const pending = new Map<string, () => void>();

/** A step that takes `ms` of the page's time and logs itself. */
const costly = (log: string[], label: string, ms: number): Step => () => {
  log.push(label);
  pending.get(label)?.();
  pending.delete(label);
  now += ms;
};

describe('automation lane', () => {
  it('gives the page a turn once the budget is spent, one budget for every sequence in the lane', async () => {
    const log: string[] = [];
    let finished = false;
    // The page's own work: a task after every task, for as long as the lane has work.
    const page = () =>
      setTimeout(() => {
        log.push('|');
        if (!finished) page();
      }, 0);
    const cost = TURN_BUDGET_MS / 2 + 1;
    const steps = (name: string) =>
      Array.from({ length: 6 }, (_, i): Step => () => {
        if (log.length === 0) page();
        log.push(`${name}${i}`);
        now += cost;
      });
    await Promise.all([runInLane(steps('a')), runInLane(steps('b')), runInLane(steps('c'))]);
    finished = true;
    await task();
    // Two steps fill a turn, whichever sequences they belong to, and the page runs between turns.
    const turns = log.join(' ').split('|').map((t) => t.trim().split(' ').filter(Boolean));
    expect(turns.slice(0, -1).every((t) => t.length === 2)).toBe(true);
    expect(turns.flat().sort()).toEqual(['a', 'b', 'c'].flatMap((n) => [0, 1, 2, 3, 4, 5].map((i) => `${n}${i}`)).sort());
    for (const name of ['a', 'b', 'c']) expect(log.filter((l) => l.startsWith(name))).toEqual([0, 1, 2, 3, 4, 5].map((i) => `${name}${i}`));
  });

  it('counts what a step sets going at once, such as a view drawn for a changed store', async () => {
    const log: string[] = [];
    const page = pageTaskAt(log, 's0');
    const run = runInLane([
      () => {
        costly(log, 's0', 0)();
        queueMicrotask(() => (now += TURN_BUDGET_MS));
      },
      costly(log, 's1', 0),
    ]);
    await page;
    expect(log).toEqual(['s0', 'page']);
    await run;
    expect(log).toEqual(['s0', 'page', 's1']);
  });

  it('holds back only its own sequence while a step waits, and stops a sequence at its first failure', async () => {
    const log: string[] = [];
    let release!: () => void;
    const waiting = runInLane([
      () => new Promise<void>((resolve) => (release = () => (log.push('w0 done'), resolve()))),
      () => log.push('w1'),
    ]);
    const failure = (steps: Step[]) => runInLane(steps).then(() => 'resolved', (err: Error) => err.message);
    const failing = failure([() => log.push('f0'), () => Promise.reject(new Error('no course')), () => log.push('never')]);
    const throwing = failure([
      () => {
        throw new Error('bad payload');
      },
      () => log.push('never either'),
    ]);
    const other = runInLane([() => log.push('o0'), () => log.push('o1')]);
    expect(await failing).toBe('no course');
    expect(await throwing).toBe('bad payload');
    await other;
    expect(log).toEqual(['f0', 'o0', 'o1']);
    await task();
    release();
    await waiting;
    expect(log).toEqual(['f0', 'o0', 'o1', 'w0 done', 'w1']);
  });

  it('starts a fresh turn in a later task, and runs an empty sequence at once', async () => {
    const log: string[] = [];
    await runInLane([costly(log, 'x', TURN_BUDGET_MS * 3)]);
    await task();
    const page = pageTaskAt(log, 'y');
    await runInLane([costly(log, 'y', 1), costly(log, 'z', 1)]);
    await page;
    // The long step belonged to a finished turn: the next task's two short steps share one of their own.
    expect(log).toEqual(['x', 'y', 'z', 'page']);
    await expect(runInLane([])).resolves.toBeUndefined();
  });
});
