import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Channel } from '@/bridge';
import { sanitize, trackedInvoke } from '@/lib/tracked';
import { UV_NOT_RECOGNISED, useEnvironmentsStore } from '@/stores/environments';
import { backend, calls, reject } from './backend';

vi.mock('@/bridge', async (importOriginal) => ({ ...(await importOriginal<object>()), invoke: vi.fn() }));

const initial = useEnvironmentsStore.getState();
let events: Record<string, unknown>[] = [];
const record = (e: Event) => events.push((e as CustomEvent).detail);

beforeEach(() => {
  useEnvironmentsStore.setState(initial, true);
  events = [];
  window.addEventListener('ctui:debug', record);
});
afterEach(() => window.removeEventListener('ctui:debug', record));

describe('tracked command call', () => {
  it('reports a success with its sanitised arguments and result, then passes the result on', async () => {
    backend({ list_python_env_packages: [{ name: 'numpy', version: '2.0' }] });
    await expect(trackedInvoke('list_python_env_packages', { courseId: 'c1' })).resolves.toEqual([
      { name: 'numpy', version: '2.0' },
    ]);
    expect(events).toHaveLength(1);
    const [detail] = events;
    expect(detail).toMatchObject({
      kind: 'invoke',
      command: 'list_python_env_packages',
      args: { courseId: 'c1' },
      status: 'success',
      result: [{ name: 'numpy', version: '2.0' }],
    });
    expect(detail.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(new Date(detail.timestamp as string).toISOString()).toBe(detail.timestamp);
    // Rounded to hundredths (multiplying back by 100 need not give an exact integer in floating point).
    const duration = detail.durationMs as number;
    expect(Math.round(duration * 100) / 100).toBe(duration);
    expect(detail).not.toHaveProperty('error');
  });

  it('reports a failure as {name, message} and rejects with the same reason', async () => {
    backend({ rebuild_python_env: reject('uv not found') });
    await expect(trackedInvoke('rebuild_python_env', { courseId: 'c1' })).rejects.toBe('uv not found');
    expect(events[0]).toMatchObject({ status: 'error', error: { name: 'Error', message: 'uv not found' } });
    expect(events[0]).not.toHaveProperty('result');
  });

  it.each([
    ['null', null, null],
    ['a boolean', true, true],
    ['a number', 4.5, 4.5],
    ['a short string', 'abc', 'abc'],
    ['a long string', 'x'.repeat(501), `${'x'.repeat(500)}…`],
    ['a string of exactly 500', 'y'.repeat(500), 'y'.repeat(500)],
    ['an object', { a: [1, { b: undefined }], d: new Date(0) }, { a: [1, {}], d: '1970-01-01T00:00:00.000Z' }],
    ['a value JSON cannot encode', 10n, '10'],
  ])('sanitises %s', (_what, value, expected) => {
    expect(sanitize(value)).toEqual(expected);
  });

  it('sanitises an error object to its name, message and stack', () => {
    const err = new TypeError('bad');
    expect(sanitize(err)).toEqual({ name: 'TypeError', message: 'bad', stack: err.stack });
  });

  it('sanitises a channel argument to its text form', async () => {
    backend({ ensure_uv_installed: null, get_shared_venv_status: { uvAvailable: true }, rebuild_shared_venv: null, list_python_env_statuses: [] });
    await useEnvironmentsStore.getState().ensureUvInstalled();
    expect((events[0].args as { onProgress: string }).onProgress).toMatch(/^__CHANNEL__:\d+$/);
  });
});

describe('environments store', () => {
  it('every command goes through the tracked call', async () => {
    backend({
      list_python_env_statuses: [{ courseId: 'c1' }],
      get_shared_venv_status: { uvAvailable: true },
      verify_shared_venv: { healthy: true, issues: [], importErrors: [] },
      get_cjit_status: { installed: true },
      get_matlab_status: { installed: false },
      get_quorvel_status: { installed: true },
      list_python_env_packages: [],
    });
    const s = useEnvironmentsStore.getState();
    await Promise.all([
      s.loadStatuses(),
      s.loadSharedStatus(),
      s.verifyShared(),
      s.loadCjitStatus(),
      s.loadMatlabStatus(),
      s.loadQuorvelStatus(),
      s.loadPackages('c1'),
    ]);
    expect(events.map((e) => e.command).sort()).toEqual(calls().map((c) => c[0]).sort());
    expect(events).toHaveLength(7);
    expect(useEnvironmentsStore.getState()).toMatchObject({
      statuses: [{ courseId: 'c1' }],
      sharedStatus: { uvAvailable: true },
      verifyResult: { healthy: true },
      cjitStatus: { installed: true },
      matlabStatus: { installed: false },
      quorvelStatus: { installed: true },
      packages: { c1: [] },
      packageErrors: { c1: '' },
      loading: false,
      loadingShared: false,
      verifyingShared: false,
    });
  });

  it('keeps the statuses it had when a reload fails', async () => {
    useEnvironmentsStore.setState({ statuses: [{ courseId: 'c1' }] });
    backend({ list_python_env_statuses: reject('io error') });
    await useEnvironmentsStore.getState().loadStatuses();
    expect(useEnvironmentsStore.getState()).toMatchObject({ statuses: [{ courseId: 'c1' }], error: 'io error', loading: false });
  });

  it('rebuilding a course reloads the statuses, drops its cached packages and always removes the mark', async () => {
    useEnvironmentsStore.setState({ packages: { c1: [], c2: [] }, packageErrors: { c1: 'old' } });
    backend({ rebuild_python_env: null, list_python_env_statuses: [] });
    const done = useEnvironmentsStore.getState().rebuild('c1');
    expect(useEnvironmentsStore.getState().rebuilding).toEqual({ c1: true });
    await done;
    expect(useEnvironmentsStore.getState()).toMatchObject({ rebuilding: {}, packages: { c2: [] }, packageErrors: {} });

    backend({ rebuild_python_env: reject('locked') });
    await useEnvironmentsStore.getState().rebuild('c2');
    expect(useEnvironmentsStore.getState()).toMatchObject({ rebuilding: {}, error: 'locked', packages: { c2: [] } });
  });

  it('loads packages once, and keeps a failure per course', async () => {
    backend({ list_python_env_packages: reject('no venv') });
    await useEnvironmentsStore.getState().loadPackages('c1');
    expect(useEnvironmentsStore.getState()).toMatchObject({ packageErrors: { c1: 'no venv' }, loadingPackages: {} });

    backend({ list_python_env_packages: [{ name: 'a', version: '1' }] });
    await useEnvironmentsStore.getState().loadPackages('c1');
    await useEnvironmentsStore.getState().loadPackages('c1');
    expect(calls().filter((c) => c[0] === 'list_python_env_packages')).toHaveLength(2);
    expect(useEnvironmentsStore.getState().packageErrors.c1).toBe('');
  });

  it('installing uv reports progress, then rebuilds the shared environment', async () => {
    const progress: unknown[] = [];
    backend({
      ensure_uv_installed: (args: Record<string, unknown>) => {
        const channel = args.onProgress as Channel<unknown>;
        channel.onmessage({ type: 'progress', downloaded: 5, total: 10 });
        progress.push(useEnvironmentsStore.getState().uvInstallProgress);
        return null;
      },
      get_shared_venv_status: { uvAvailable: true },
      rebuild_shared_venv: null,
      list_python_env_statuses: [],
    });
    useEnvironmentsStore.setState({ verifyResult: { healthy: false, issues: [], importErrors: [] } });
    await useEnvironmentsStore.getState().ensureUvInstalled();
    expect(progress).toEqual([{ downloaded: 5, total: 10 }]);
    expect(calls().map((c) => c[0])).toContain('rebuild_shared_venv');
    expect(useEnvironmentsStore.getState()).toMatchObject({
      uvInstalling: false,
      uvInstallProgress: null,
      uvInstallError: null,
      rebuildingShared: false,
      verifyResult: null,
    });
  });

  it('an installed uv that the shared status does not see ends with the install error', async () => {
    backend({ ensure_uv_installed: null, get_shared_venv_status: { uvAvailable: false } });
    await useEnvironmentsStore.getState().ensureUvInstalled();
    expect(useEnvironmentsStore.getState()).toMatchObject({
      uvInstallError: `Error: ${UV_NOT_RECOGNISED}`,
      uvInstalling: false,
      uvInstallProgress: null,
    });
    expect(calls().map((c) => c[0])).not.toContain('rebuild_shared_venv');
  });

  it('a failed uv download keeps the command message unchanged', async () => {
    backend({ ensure_uv_installed: reject('download failed: 503') });
    await useEnvironmentsStore.getState().ensureUvInstalled();
    expect(useEnvironmentsStore.getState().uvInstallError).toBe('download failed: 503');
  });

  it.each([
    ['ensureCjitInstalled', 'ensure_cjit_installed', 'get_cjit_status', 'cjit'],
    ['ensureMatlabInstalled', 'ensure_marvex_installed', 'get_matlab_status', 'matlab'],
    ['ensureQuorvelInstalled', 'ensure_quorvel_installed', 'get_quorvel_status', 'quorvel'],
  ] as const)('%s installs through %s and reloads %s', async (action, install, status, tool) => {
    backend({ [install]: null, [status]: { installed: true } });
    await useEnvironmentsStore.getState()[action]();
    const s = useEnvironmentsStore.getState() as unknown as Record<string, unknown>;
    expect(s[`${tool}Status`]).toEqual({ installed: true });
    expect(s[`${tool}Installing`]).toBe(false);

    backend({ [install]: reject('checksum mismatch') });
    await useEnvironmentsStore.getState()[action]();
    const after = useEnvironmentsStore.getState() as unknown as Record<string, unknown>;
    expect(after[`${tool}InstallError`]).toBe('checksum mismatch');
    expect(after[`${tool}Installing`]).toBe(false);
    expect(after[`${tool}InstallProgress`]).toBeNull();
  });

  it('a failed tool status read is logged and leaves the status as it was', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    useEnvironmentsStore.setState({ cjitStatus: { installed: true } });
    backend({ get_cjit_status: reject('spawn failed') });
    await useEnvironmentsStore.getState().loadCjitStatus();
    expect(useEnvironmentsStore.getState()).toMatchObject({ cjitStatus: { installed: true }, loadingCjit: false });
    expect(error).toHaveBeenCalledWith('[cjit] failed to load status:', 'spawn failed');
  });
});
