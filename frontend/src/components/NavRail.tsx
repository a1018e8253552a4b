import { Boxes, GraduationCap, LibraryBig, Moon, PenTool, Settings, Sun, type LucideIcon } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Tooltip } from '@/components/ui/tooltip';
import { cn } from '@/lib/utils';
import { useViewStore, type View } from '@/stores/view';
import { useTheme } from '@/theme/ThemeProvider';
import { useIsDark } from '@/theme/useIsDark';

const TOP: { view: View; label: string; icon: LucideIcon }[] = [
  { view: 'learn', label: '学习', icon: GraduationCap },
  { view: 'catalog', label: '课程目录', icon: LibraryBig },
  { view: 'venv', label: '运行环境', icon: Boxes },
  { view: 'authoring', label: '课程制作', icon: PenTool },
];

function RailButton({
  label,
  icon: Icon,
  active = false,
  onClick,
}: {
  label: string;
  icon: LucideIcon;
  active?: boolean;
  onClick: () => void;
}) {
  return (
    <Tooltip content={label} side="right">
      <Button
        variant="ghost"
        aria-label={label}
        aria-current={active ? 'page' : undefined}
        onClick={onClick}
        className={cn(
          'relative size-12 rounded-none text-muted-foreground [&_svg]:size-5',
          active && 'bg-muted text-foreground hover:bg-muted hover:text-foreground before:absolute before:inset-y-0 before:left-0 before:w-0.5 before:bg-primary',
        )}
      >
        <Icon />
      </Button>
    </Tooltip>
  );
}

export function NavRail() {
  const view = useViewStore((s) => s.view);
  const setView = useViewStore((s) => s.setView);
  const goToSettings = useViewStore((s) => s.goToSettings);
  const { setTheme } = useTheme();
  const dark = useIsDark();

  return (
    <nav className="flex w-12 shrink-0 flex-col justify-between border-r border-border bg-sidebar">
      <div className="flex flex-col">
        {TOP.map((entry) => (
          <RailButton
            key={entry.view}
            label={entry.label}
            icon={entry.icon}
            active={view === entry.view}
            onClick={() => setView(entry.view)}
          />
        ))}
      </div>
      <div className="flex flex-col">
        {dark ? (
          <RailButton label="切换到亮色（快捷键 d）" icon={Sun} onClick={() => setTheme('light')} />
        ) : (
          <RailButton label="切换到暗色（快捷键 d）" icon={Moon} onClick={() => setTheme('dark')} />
        )}
        <RailButton label="设置" icon={Settings} active={view === 'settings'} onClick={goToSettings} />
      </div>
    </nav>
  );
}

