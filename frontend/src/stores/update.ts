import { create } from 'zustand';
import { invokeChecked, isBoolean, isString, optional, shape } from '@/lib/replies';

export interface UpdateManifest {
  version: string;
  releaseDate: string;
  downloadUrl: string;
  sizeBytes: number;
  sha256: string;
  minRequiredVersion: string | null;
  notes: string;
}

export interface UpdateResult {
  hasUpdate: boolean;
  currentVersion: string;
  latestVersion: string;
  manifest: UpdateManifest | null;
}

const isUpdateResult = shape<UpdateResult>({
  hasUpdate: isBoolean,
  currentVersion: isString,
  latestVersion: isString,
  manifest: optional(shape<UpdateManifest>({ version: isString, downloadUrl: optional(isString) })),
});

const NO_UPDATE: UpdateResult = { hasUpdate: false, currentVersion: '', latestVersion: '', manifest: null };

/** Asks the back end for an update; never fails. */
async function checkForUpdate(): Promise<UpdateResult> {
  try {
    return await invokeChecked('check_for_app_update', isUpdateResult);
  } catch (reason) {
    console.warn('[update] check failed:', reason);
    return { ...NO_UPDATE };
  }
}

interface UpdateState {
  result: UpdateResult | null;
  checking: boolean;
  dismissedThisSession: boolean;
  check: () => Promise<void>;
  recheck: () => Promise<UpdateResult>;
  dismiss: () => void;
}

export const useUpdateStore = create<UpdateState>()((set) => ({
  result: null,
  checking: false,
  dismissedThisSession: false,

  check: async () => {
    set({ checking: true });
    const result = await checkForUpdate();
    set({ result, checking: false });
  },
  recheck: async () => {
    set({ checking: true, dismissedThisSession: false });
    const result = await checkForUpdate();
    set({ result, checking: false });
    return result;
  },
  dismiss: () => set({ dismissedThisSession: true }),
}));
