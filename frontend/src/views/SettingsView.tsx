import ArrowLeft from 'lucide-react/icons/arrow-left';
import { Button } from '@/components/ui/button';
import { Tooltip } from '@/components/ui/tooltip';
import { useViewStore } from '@/stores/view';
import { ViewHeader } from './ViewHeader';

export default function SettingsView() {
  const returnFromSettings = useViewStore((s) => s.returnFromSettings);
  return (
    <div className="flex h-full flex-col">
      <ViewHeader>
        <Tooltip content="返回">
          <Button variant="ghost" size="sm" onClick={returnFromSettings}>
            <ArrowLeft />
            返回
          </Button>
        </Tooltip>
        <h1>设置</h1>
      </ViewHeader>
    </div>
  );
}
