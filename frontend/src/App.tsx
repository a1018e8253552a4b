import { Suspense, useEffect, useRef, useState } from 'react';
import { AutomationStart } from '@/automation/AutomationStart';
import { announceReadyAfterFirstPaint } from '@/automation/ready';
import { ViewBoundary } from '@/components/ErrorBoundary';
import { NavRail } from '@/components/NavRail';
import { TitleBar } from '@/components/TitleBar';
import { UpdateDialog } from '@/components/UpdateDialog';
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from '@/components/ui/resizable';
import { StagePlayer } from '@/lazy';
import { readRightWidth, writeLayout } from '@/lib/storage';
import { useCoursesStore } from '@/stores/courses';
import { useSettingsStore } from '@/stores/settings';
import { useUpdateStore } from '@/stores/update';
import { useViewStore, type View } from '@/stores/view';
import AssistantPanel from '@/views/AssistantPanel';
import AuthoringView from '@/views/AuthoringView';
import CatalogView from '@/views/CatalogView';
import LearnView from '@/views/LearnView';
import SettingsView from '@/views/SettingsView';
import VenvView from '@/views/VenvView';

function MainContent() {
  const view = useViewStore((s) => s.view);
  return (
    <ViewBoundary name={view}>
      <ViewContent view={view} />
    </ViewBoundary>
  );
}

function ViewContent({ view }: { view: View }) {
  const hasStage = useCoursesStore((s) => s.currentStage !== null);
  switch (view) {
    case 'catalog':
      return <CatalogView />;
    case 'venv':
      return <VenvView />;
    case 'settings':
      return <SettingsView />;
    case 'authoring':
      return <AuthoringView />;
    case 'learn':
      if (!hasStage) return <LearnView />;
      return (
        <Suspense
          fallback={
            <div className="flex h-full items-center justify-center text-sm text-muted-foreground">
              正在加载课程阶段…
            </div>
          }
        >
          <StagePlayer />
        </Suspense>
      );
  }
}

/** Runs the update check once, as soon as the settings are loaded and no check has run. */
function useStartupUpdateCheck() {
  const loaded = useSettingsStore((s) => s.loaded);
  const hasResult = useUpdateStore((s) => s.result !== null);
  const checking = useUpdateStore((s) => s.checking);
  const started = useRef(false);
  useEffect(() => {
    if (started.current || !loaded || hasResult || checking) return;
    started.current = true;
    void useUpdateStore.getState().check();
  }, [loaded, hasResult, checking]);
}

/**
 * Loads the settings and then checks for an update, and tells the host that the interface is ready once the
 * first view is drawn. Its own component, so that the answers re-render nothing else; rendered last, so
 * that these commands follow those of the shell's components.
 */
function StartupCommands() {
  useEffect(() => {
    void useSettingsStore.getState().loadConfig();
    announceReadyAfterFirstPaint();
  }, []);
  useStartupUpdateCheck();
  return null;
}

export default function App() {
  const [rightVisible, setRightVisible] = useState(true);
  const right = readRightWidth();

  return (
    <div className="flex h-full flex-col">
      <TitleBar rightPanelVisible={rightVisible} onToggleRightPanel={() => setRightVisible((v) => !v)} />
      <div className="flex min-h-0 flex-1">
        <NavRail />
        <ResizablePanelGroup direction="horizontal" onLayout={writeLayout}>
          <ResizablePanel id="main-content" order={1} defaultSize={rightVisible ? 100 - right : 100} minSize={40}>
            <main className="h-full min-w-0 overflow-hidden">
              <MainContent />
            </main>
          </ResizablePanel>
          {rightVisible && (
            <>
              <ResizableHandle aria-label="调整侧边栏宽度" />
              <ResizablePanel id="right-sidebar" order={2} defaultSize={right} minSize={15} maxSize={45}>
                <aside className="h-full overflow-hidden">
                  <ViewBoundary name="assistant">
                    <AssistantPanel />
                  </ViewBoundary>
                </aside>
              </ResizablePanel>
            </>
          )}
        </ResizablePanelGroup>
      </div>
      <UpdateDialog />
      <StartupCommands />
      <AutomationStart />
    </div>
  );
}
