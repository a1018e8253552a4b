// The page's lane for automation work: the commands that the automation server hands over, and the records
// of them, run here one step at a time, every batch in it at once, within one budget of event-loop time per
// turn. Once a turn has spent its budget, the lane waits for a later task; so the page's own work (its calls'
// answers, input, drawing) never waits for more than one turn, however many commands are queued and however
// many batches overlap.

/** Event-loop time that one turn of the lane may take before the page's own work runs again. */
export const TURN_BUDGET_MS = 8;

/** Starts one step's work; a promise it returns holds back the next step of its sequence until it settles. */
export type Step = () => unknown;

interface Sequence {
  steps: readonly Step[];
  next: number;
  resolve: () => void;
  reject: (reason: unknown) => void;
}

const ready: Sequence[] = [];
let driving = false;
let turnStart: number | null = null;
let turns = 0;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function beginTurn(): void {
  const turn = ++turns;
  turnStart = performance.now();
  // The turn ends with its task: work that starts in a later one has a turn of its own.
  setTimeout(() => {
    if (turns === turn) turnStart = null;
  }, 0);
}

const isThenable = (value: unknown): value is PromiseLike<unknown> =>
  typeof value === 'object' && value !== null && typeof (value as { then?: unknown }).then === 'function';

function advance(sequence: Sequence): void {
  if (sequence.next >= sequence.steps.length) return sequence.resolve();
  ready.push(sequence);
  if (!driving) void drive();
}

async function drive(): Promise<void> {
  driving = true;
  try {
    while (ready.length > 0) {
      if (turnStart === null) beginTurn();
      else if (performance.now() - turnStart >= TURN_BUDGET_MS) {
        await nextTask();
        beginTurn();
      }
      const sequence = ready.shift()!;
      const step = sequence.steps[sequence.next++];
      let started: unknown;
      try {
        started = step();
      } catch (err) {
        sequence.reject(err);
        continue;
      }
      if (isThenable(started)) {
        started.then(
          () => advance(sequence),
          (err: unknown) => sequence.reject(err),
        );
      } else {
        advance(sequence);
      }
      // What the step set going at once (a view drawn for a changed store) counts towards the turn.
      await null;
    }
  } finally {
    driving = false;
  }
}

/**
 * Runs the steps in order on the lane, beside the sequences already there. Resolves once the last step has
 * finished; rejects with the first failure, after which the rest of the steps do not run.
 */
export function runInLane(steps: readonly Step[]): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    if (steps.length === 0) return resolve();
    ready.push({ steps, next: 0, resolve, reject });
    if (!driving) void drive();
  });
}
