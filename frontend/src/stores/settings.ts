import { create } from 'zustand';
import { invoke } from '@/bridge';
import { invokeChecked, isBoolean, isNumber, isString, shape } from '@/lib/replies';
import { failureText } from '@/lib/utils';

/** The `llm` section of the settings file; its keys keep their snake_case form. */
export interface LlmConfig {
  provider: string;
  base_url: string;
  api_key: string;
  model: string;
}

export interface DebugServerConfig {
  enable: boolean;
  port: number;
}

const isLlmConfig = shape<LlmConfig>({ provider: isString, base_url: isString, api_key: isString, model: isString });
const isDebugServer = shape<DebugServerConfig>({ enable: isBoolean, port: isNumber });

export const DEFAULT_LLM_CONFIG: LlmConfig = {
  provider: 'deepseek',
  base_url: 'https://api.deepseek.com/v1',
  api_key: '',
  model: 'deepseek-chat',
};

/** Whether an LLM service is configured: a key, or a local Ollama server that needs none. */
export function llmConfigured(config: LlmConfig): boolean {
  return config.api_key !== '' || config.provider === 'ollama';
}

export const DEFAULT_DEBUG_SERVER: DebugServerConfig = { enable: false, port: 9870 };

const DEFAULTS = {
  config: DEFAULT_LLM_CONFIG,
  freeBrowseMode: false,
  catalogBaseUrl: '',
  skippedAppVersion: '',
  debugServer: DEFAULT_DEBUG_SERVER,
};

interface SettingsState {
  config: LlmConfig;
  freeBrowseMode: boolean;
  catalogBaseUrl: string;
  skippedAppVersion: string;
  debugServer: DebugServerConfig;
  loaded: boolean;

  loadConfig: () => Promise<void>;
  saveConfig: (config: LlmConfig) => Promise<void>;
  setFreeBrowseMode: (mode: boolean) => Promise<void>;
  setCatalogBaseUrl: (url: string) => Promise<void>;
  setSkippedAppVersion: (version: string) => Promise<void>;
  setDebugServer: (config: DebugServerConfig) => Promise<void>;
}

export const useSettingsStore = create<SettingsState>()((set) => ({
  ...DEFAULTS,
  loaded: false,

  loadConfig: async () => {
    try {
      const [config, freeBrowseMode, catalogBaseUrl, skippedAppVersion, debugServer] = await Promise.all([
        invokeChecked('read_llm_config', isLlmConfig),
        invokeChecked('read_free_browse_mode', isBoolean),
        invokeChecked('read_catalog_base_url', isString),
        invokeChecked('read_skipped_app_version', isString),
        invokeChecked('read_debug_server_config', isDebugServer),
      ]);
      set({ config, freeBrowseMode, catalogBaseUrl, skippedAppVersion, debugServer, loaded: true });
    } catch (reason) {
      console.error('[settings] failed to load settings:', failureText(reason));
      set({ ...DEFAULTS, loaded: true });
    }
  },

  // Each setter stores the value only after the back end has written it; a failure reaches the caller.
  saveConfig: async (config) => {
    await invoke('write_llm_config', { config });
    set({ config });
  },
  setFreeBrowseMode: async (mode) => {
    await invoke('write_free_browse_mode', { mode });
    set({ freeBrowseMode: mode });
  },
  setCatalogBaseUrl: async (url) => {
    await invoke('write_catalog_base_url', { url });
    set({ catalogBaseUrl: url });
  },
  setSkippedAppVersion: async (version) => {
    await invoke('write_skipped_app_version', { version });
    set({ skippedAppVersion: version });
  },
  setDebugServer: async ({ enable, port }) => {
    await invoke('write_debug_server_config', { enable, port });
    set({ debugServer: { enable, port } });
  },
}));
