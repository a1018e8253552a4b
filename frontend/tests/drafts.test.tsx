// Drafts in the stage player: gone once their answer is submitted, kept when the learner writes on while
// it is judged, and a learner told when the storage cannot keep one.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toast } from '@/lib/toast';
import { DRAFT_NOT_KEPT, draftKey } from '@/stage/drafts';
import { backend, deferred } from './backend';
import { base, open, quiz, resetStores, result, submitButton } from './stage-fixtures';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn() }));
vi.mock('@/lib/toast', () => ({
  toast: { success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn(), message: vi.fn(), dismiss: vi.fn() },
}));

beforeEach(() => {
  resetStores();
  vi.clearAllMocks();
});
afterEach(() => vi.restoreAllMocks());

const type = (text: string) => fireEvent.change(screen.getByTestId('answer-text'), { target: { value: text } });
const draft = () => localStorage.getItem(draftKey('c1', 'q2'));

describe('a draft and its submission', () => {
  it.each([
    ['a right answer', true],
    ['a wrong one', false],
  ])('goes once %s is judged: the attempt keeps the answer', async (_name, right) => {
    backend({ ...base, submit_attempt: (args: Record<string, unknown>) => result('q2', String(args.studentAnswer), right) });
    await open(quiz, 1);
    await screen.findByTestId('answer-text');
    type('E = mc^2');
    expect(draft()).toBe('E = mc^2');
    fireEvent.click(submitButton());
    await screen.findByText(right ? '回答正确！' : '回答错误，请重试');
    expect(draft()).toBeNull();
  });

  it('stays when the learner wrote on while the answer was judged, and when the submission failed', async () => {
    const judged = deferred<unknown>();
    let failNext = false;
    backend({
      ...base,
      submit_attempt: () => (failNext ? Promise.reject('engine gone') : judged.promise),
    });
    await open(quiz, 1);
    await screen.findByTestId('answer-text');
    type('first');
    fireEvent.click(submitButton());
    type('first, then more');
    await act(async () => judged.resolve(result('q2', 'first', false)));
    await screen.findByText('回答错误，请重试');
    expect(draft()).toBe('first, then more');

    failNext = true;
    type('second');
    fireEvent.click(submitButton());
    await waitFor(() => expect(screen.queryByRole('button', { name: '提交中...' })).toBeNull());
    expect(draft()).toBe('second');
  });
});

describe('a storage that cannot keep a draft', () => {
  it('tells the learner once, and again after a draft was kept in between', async () => {
    backend(base);
    await open(quiz, 1);
    await screen.findByTestId('answer-text');
    let full = true;
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (full && key.startsWith('calivorn-self-teaching:draft:')) throw new DOMException('quota', 'QuotaExceededError');
      setItem.call(this, key, value);
    });
    type('a');
    type('ab');
    type('abc');
    expect(vi.mocked(toast.warning).mock.calls).toEqual([[DRAFT_NOT_KEPT, { duration: 10_000 }]]);
    // What was typed stays in the editor.
    expect((screen.getByTestId('answer-text') as HTMLTextAreaElement).value).toBe('abc');

    full = false;
    type('abcd');
    expect(draft()).toBe('abcd');
    full = true;
    type('abcde');
    expect(toast.warning).toHaveBeenCalledTimes(2);
  });
});
