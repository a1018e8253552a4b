import { useEffect, useState } from 'react';
import { readStorage, writeStorage } from '@/lib/storage';
import { ChatPanel } from './assistant/ChatPanel';
import { DebugTab } from './assistant/DebugTab';

const TAB_KEY = 'calivorn-self-teaching:sidebar-tab';
type Tab = 'chat' | 'debug';

/** The right panel: the assistant chat and the debug tab. */
export default function AssistantPanel() {
  const [tab, setTab] = useState<Tab>(() => (readStorage(TAB_KEY) === 'debug' ? 'debug' : 'chat'));
  const choose = (next: Tab) => {
    setTab(next);
    writeStorage(TAB_KEY, next);
  };
  useEffect(() => {
    const toDebug = () => choose('debug');
    window.addEventListener('debug:command-received', toDebug);
    return () => window.removeEventListener('debug:command-received', toDebug);
  }, []);
  return (
    <div className="flex h-full flex-col bg-sidebar">
      <div role="tablist" className="flex h-[35px] shrink-0 items-center gap-1 border-b border-border px-2 text-sm">
        {(
          [
            ['chat', 'Chat'],
            ['debug', '调试'],
          ] as const
        ).map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={`rounded px-2 py-0.5 ${tab === id ? 'bg-accent font-medium' : 'text-muted-foreground hover:text-foreground'}`}
            onClick={() => choose(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === 'chat' ? <ChatPanel /> : <DebugTab />}
    </div>
  );
}
