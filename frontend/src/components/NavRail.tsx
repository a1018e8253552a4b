import type { LucideIcon } from 'lucide-react';
import Boxes from 'lucide-react/icons/boxes';
import GraduationCap from 'lucide-react/icons/graduation-cap';
import LibraryBig from 'lucide-react/icons/library-big';
import Moon from 'lucide-react/icons/moon';
import PenTool from 'lucide-react/icons/pen-tool';
import Settings from 'lucide-react/icons/settings';
import Sun from 'lucide-react/icons/sun';
import { RAIL_BUTTON } from '@/components/ui/shell-buttons';
import { Tooltip } from '@/components/ui/tooltip';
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
      <button
        data-slot="button"
        type="button"
        aria-label={label}
        aria-current={active ? 'page' : undefined}
        onClick={onClick}
        className={active ? RAIL_BUTTON.active : RAIL_BUTTON.idle}
      >
        <Icon />
      </button>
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
    <nav data-rail className="flex w-12 shrink-0 flex-col justify-between border-r border-border bg-sidebar">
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

