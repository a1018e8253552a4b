import { create } from 'zustand';
import { Channel } from '@/bridge';
import { trackedInvoke } from '@/lib/tracked';
import { arrayOf, checkReply, isAny, isBoolean, isRecord, isString, optional, shape } from '@/lib/replies';
import { failureText } from '@/lib/utils';

export interface PythonEnvStatus {
  courseId: string;
  [key: string]: unknown;
}

export interface PackageInfo {
  name: string;
  version: string;
}

export interface SharedVenvStatus {
  uvAvailable: boolean;
  [key: string]: unknown;
}

export interface VerifyResult {
  healthy: boolean;
  issues: string[];
  importErrors: unknown[];
  [key: string]: unknown;
}

export type ToolStatus = Record<string, unknown>;

export interface InstallProgress {
  downloaded: number;
  total: number;
}

interface ProgressMessage {
  type: string;
  downloaded?: number;
  total?: number;
}

const isStatusList = arrayOf(shape<PythonEnvStatus>({ courseId: isString }));
const isPackageList = arrayOf(shape<PackageInfo>({ name: isString, version: isString }));
const isSharedStatus = shape<SharedVenvStatus>({ uvAvailable: isBoolean });
const isVerifyResult = shape<VerifyResult>({
  healthy: isBoolean,
  issues: optional(arrayOf(isAny)),
  importErrors: optional(arrayOf(isAny)),
});
const isToolStatus = (value: unknown): value is ToolStatus => isRecord(value);

/** A tracked call whose reply must pass the check. */
async function trackedChecked<T>(command: string, guard: (value: unknown) => value is T, args?: Record<string, unknown>) {
  return checkReply(command, await trackedInvoke<unknown>(command, args), guard);
}

export const UV_NOT_RECOGNISED = 'uv 已安装但未被识别（路径推导不一致），请重启应用或手动指定 UV_BIN';

type Tool = 'cjit' | 'matlab' | 'quorvel';

interface ToolFields {
  cjitStatus: ToolStatus | null;
  loadingCjit: boolean;
  cjitInstalling: boolean;
  cjitInstallProgress: InstallProgress | null;
  cjitInstallError: string | null;
  matlabStatus: ToolStatus | null;
  loadingMatlab: boolean;
  matlabInstalling: boolean;
  matlabInstallProgress: InstallProgress | null;
  matlabInstallError: string | null;
  quorvelStatus: ToolStatus | null;
  loadingQuorvel: boolean;
  quorvelInstalling: boolean;
  quorvelInstallProgress: InstallProgress | null;
  quorvelInstallError: string | null;
}

interface EnvironmentsState extends ToolFields {
  statuses: PythonEnvStatus[] | null;
  loading: boolean;
  error: string | null;
  rebuilding: Record<string, true>;
  packages: Record<string, PackageInfo[]>;
  packageErrors: Record<string, string>;
  loadingPackages: Record<string, true>;

  sharedStatus: SharedVenvStatus | null;
  loadingShared: boolean;
  rebuildingShared: boolean;
  verifyResult: VerifyResult | null;
  verifyingShared: boolean;
  uvInstalling: boolean;
  uvInstallProgress: InstallProgress | null;
  uvInstallError: string | null;

  loadStatuses: () => Promise<void>;
  rebuild: (courseId: string) => Promise<void>;
  loadPackages: (courseId: string) => Promise<void>;
  invalidatePackages: (courseId: string) => void;
  clearPackageError: (courseId: string) => void;
  clearError: () => void;
  loadSharedStatus: () => Promise<void>;
  rebuildShared: () => Promise<void>;
  verifyShared: () => Promise<void>;
  ensureUvInstalled: () => Promise<void>;
  loadCjitStatus: () => Promise<void>;
  ensureCjitInstalled: () => Promise<void>;
  loadMatlabStatus: () => Promise<void>;
  ensureMatlabInstalled: () => Promise<void>;
  loadQuorvelStatus: () => Promise<void>;
  ensureQuorvelInstalled: () => Promise<void>;
}

const TOOLS: Record<Tool, { status: string; install: string; prefix: string }> = {
  cjit: { status: 'get_cjit_status', install: 'ensure_cjit_installed', prefix: 'cjit' },
  matlab: { status: 'get_matlab_status', install: 'ensure_marvex_installed', prefix: 'matlab' },
  quorvel: { status: 'get_quorvel_status', install: 'ensure_quorvel_installed', prefix: 'quorvel' },
};

const capital = (tool: Tool) => tool[0].toUpperCase() + tool.slice(1);

function without<T>(map: Record<string, T>, key: string): Record<string, T> {
  const copy = { ...map };
  delete copy[key];
  return copy;
}

/** A channel that hands each "progress" message's byte counts to `apply`. */
function progressChannel(apply: (progress: InstallProgress) => void): Channel<ProgressMessage> {
  const channel = new Channel<ProgressMessage>();
  channel.onmessage = (message) => {
    if (message?.type === 'progress') apply({ downloaded: message.downloaded ?? 0, total: message.total ?? 0 });
  };
  return channel;
}

export const useEnvironmentsStore = create<EnvironmentsState>()((set, get) => {
  type Patch = Partial<EnvironmentsState>;
  const patch = (fields: Record<string, unknown>) => set(fields as Patch);

  const loadToolStatus = (tool: Tool) => async () => {
    const { status } = TOOLS[tool];
    patch({ [`loading${capital(tool)}`]: true });
    try {
      const answer = await trackedChecked(status, isToolStatus);
      patch({ [`${tool}Status`]: answer, [`loading${capital(tool)}`]: false });
    } catch (reason) {
      patch({ [`loading${capital(tool)}`]: false });
      console.error(`[${TOOLS[tool].prefix}] failed to load status:`, reason);
    }
  };

  const ensureToolInstalled = (tool: Tool) => async () => {
    const installing = `${tool}Installing`;
    const progress = `${tool}InstallProgress`;
    const error = `${tool}InstallError`;
    patch({ [installing]: true, [error]: null, [progress]: null });
    try {
      await trackedInvoke(TOOLS[tool].install, {
        onProgress: progressChannel((p) => patch({ [progress]: p })),
      });
      await loadToolStatus(tool)();
      patch({ [installing]: false, [progress]: null });
    } catch (reason) {
      patch({ [error]: failureText(reason), [installing]: false, [progress]: null });
    }
  };

  return {
    statuses: null,
    loading: false,
    error: null,
    rebuilding: {},
    packages: {},
    packageErrors: {},
    loadingPackages: {},

    sharedStatus: null,
    loadingShared: false,
    rebuildingShared: false,
    verifyResult: null,
    verifyingShared: false,
    uvInstalling: false,
    uvInstallProgress: null,
    uvInstallError: null,

    cjitStatus: null,
    loadingCjit: false,
    cjitInstalling: false,
    cjitInstallProgress: null,
    cjitInstallError: null,
    matlabStatus: null,
    loadingMatlab: false,
    matlabInstalling: false,
    matlabInstallProgress: null,
    matlabInstallError: null,
    quorvelStatus: null,
    loadingQuorvel: false,
    quorvelInstalling: false,
    quorvelInstallProgress: null,
    quorvelInstallError: null,

    loadStatuses: async () => {
      set({ loading: true, error: null });
      try {
        const statuses = await trackedChecked('list_python_env_statuses', isStatusList);
        set({ statuses, loading: false });
      } catch (reason) {
        set({ error: failureText(reason), loading: false });
      }
    },

    rebuild: async (courseId) => {
      set((s) => ({ rebuilding: { ...s.rebuilding, [courseId]: true } }));
      try {
        await trackedInvoke('rebuild_python_env', { courseId });
        await get().loadStatuses();
        set((s) => ({ packages: without(s.packages, courseId), packageErrors: without(s.packageErrors, courseId) }));
      } catch (reason) {
        set({ error: failureText(reason) });
      } finally {
        set((s) => ({ rebuilding: without(s.rebuilding, courseId) }));
      }
    },

    loadPackages: async (courseId) => {
      if (get().packages[courseId]) return;
      set((s) => ({ loadingPackages: { ...s.loadingPackages, [courseId]: true } }));
      try {
        const list = await trackedChecked('list_python_env_packages', isPackageList, { courseId });
        set((s) => ({
          packages: { ...s.packages, [courseId]: list },
          packageErrors: { ...s.packageErrors, [courseId]: '' },
        }));
      } catch (reason) {
        set((s) => ({ packageErrors: { ...s.packageErrors, [courseId]: failureText(reason) } }));
      } finally {
        set((s) => ({ loadingPackages: without(s.loadingPackages, courseId) }));
      }
    },

    invalidatePackages: (courseId) => set((s) => ({ packages: without(s.packages, courseId) })),
    clearPackageError: (courseId) => set((s) => ({ packageErrors: without(s.packageErrors, courseId) })),
    clearError: () => set({ error: null }),

    loadSharedStatus: async () => {
      set({ loadingShared: true });
      try {
        const sharedStatus = await trackedChecked('get_shared_venv_status', isSharedStatus);
        set({ sharedStatus, loadingShared: false });
      } catch (reason) {
        set({ error: failureText(reason), loadingShared: false });
      }
    },

    rebuildShared: async () => {
      set({ rebuildingShared: true });
      try {
        await trackedInvoke('rebuild_shared_venv');
        await Promise.all([get().loadSharedStatus(), get().loadStatuses()]);
        set({ verifyResult: null });
      } catch (reason) {
        set({ error: failureText(reason) });
      } finally {
        set({ rebuildingShared: false });
      }
    },

    verifyShared: async () => {
      set({ verifyingShared: true });
      try {
        const verifyResult = await trackedChecked('verify_shared_venv', isVerifyResult);
        set({ verifyResult, verifyingShared: false });
      } catch (reason) {
        set({ error: failureText(reason), verifyingShared: false });
      }
    },

    ensureUvInstalled: async () => {
      set({ uvInstalling: true, uvInstallError: null, uvInstallProgress: null });
      try {
        await trackedInvoke('ensure_uv_installed', {
          onProgress: progressChannel((uvInstallProgress) => set({ uvInstallProgress })),
        });
        await get().loadSharedStatus();
        if (!get().sharedStatus?.uvAvailable) throw new Error(UV_NOT_RECOGNISED);
      } catch (reason) {
        set({ uvInstallError: failureText(reason), uvInstalling: false, uvInstallProgress: null });
        return;
      }
      set({ uvInstalling: false, uvInstallProgress: null });
      await get().rebuildShared();
    },

    loadCjitStatus: loadToolStatus('cjit'),
    ensureCjitInstalled: ensureToolInstalled('cjit'),
    loadMatlabStatus: loadToolStatus('matlab'),
    ensureMatlabInstalled: ensureToolInstalled('matlab'),
    loadQuorvelStatus: loadToolStatus('quorvel'),
    ensureQuorvelInstalled: ensureToolInstalled('quorvel'),
  };
});

