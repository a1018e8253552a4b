// Test page for the shared components that no view of the shell shows yet: the Markdown view and the
// toasts. Built by the end-to-end setup, never part of the application.
import '@/index.css';
import { createRoot } from 'react-dom/client';
import { AppToaster } from '@/components/AppToaster';
import { Button } from '@/components/ui/button';
import { TooltipProvider } from '@/components/ui/tooltip';
import { Markdown } from '@/lazy';
import { notify } from '@/lib/toast';
import { ThemeProvider } from '@/theme/ThemeProvider';
import { MARKDOWN_SAMPLE } from './sample';

createRoot(document.getElementById('root')!).render(
  <ThemeProvider>
    <TooltipProvider>
      <AppToaster />
      <div className="flex h-full flex-col gap-4 overflow-auto p-6">
        <div className="flex gap-2">
          <Button onClick={() => notify.success('课程已保存')}>success</Button>
          <Button onClick={() => notify.error('Course not found: c9', { duration: Infinity })}>error</Button>
          <Button onClick={() => notify.info('无复制', { hideCopy: true, duration: Infinity })}>info</Button>
          <Button onClick={() => notify.loading('正在下载…')}>loading</Button>
        </div>
        <Markdown content={MARKDOWN_SAMPLE} className="max-w-3xl" />
      </div>
    </TooltipProvider>
  </ThemeProvider>,
);
