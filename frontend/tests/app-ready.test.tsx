// The page tells the host once that the interface is ready: the host's start-up fallback then stays
// quiet, whether or not the automation server runs.
import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installHost, reject } from './backend';

const STARTUP = { timeout: 10_000 };

describe('telling the host that the interface is ready', () => {
  it.each([
    ['without the automation server', false],
    ['with it, whose bridge says so as well', true],
  ])('happens once, when the first view is drawn, %s', async (_name, enable) => {
    // A fresh page each time: the announcement is made once per page.
    vi.resetModules();
    const { Root } = await import('@/Root');
    const messages = installHost({
      read_llm_config: { provider: 'deepseek', base_url: 'u', api_key: '', model: 'deepseek-chat' },
      read_free_browse_mode: false,
      read_catalog_base_url: '',
      read_skipped_app_version: '',
      read_debug_server_config: { enable, port: 9870 },
      'plugin:window|is_maximized': false,
      'plugin:window|is_always_on_top': false,
      check_for_app_update: reject('offline'),
      set_app_ready: null,
      get_pending_commands: [],
      push_debug_state: null,
      push_debug_log: null,
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<Root />);
    await vi.waitFor(() => expect(messages.some((m) => m.cmd === 'set_app_ready')).toBe(true), STARTUP);
    // The bridge has started and, with the server, activated.
    await vi.waitFor(() => expect(messages.filter((m) => m.cmd === 'get_pending_commands').length).toBeGreaterThan(1), STARTUP);
    if (enable) expect(messages.some((m) => m.cmd === 'push_debug_log')).toBe(true);
    expect(messages.filter((m) => m.cmd === 'set_app_ready')).toHaveLength(1);
  });
});
