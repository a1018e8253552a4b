import type { LucideIcon } from 'lucide-react';
import Box from 'lucide-react/icons/box';
import Boxes from 'lucide-react/icons/boxes';
import ChevronDown from 'lucide-react/icons/chevron-down';
import ChevronRight from 'lucide-react/icons/chevron-right';
import CircleCheck from 'lucide-react/icons/circle-check';
import Code from 'lucide-react/icons/code';
import Cpu from 'lucide-react/icons/cpu';
import Download from 'lucide-react/icons/download';
import FolderOpen from 'lucide-react/icons/folder-open';
import Loader2 from 'lucide-react/icons/loader-circle';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import Terminal from 'lucide-react/icons/terminal';
import Wrench from 'lucide-react/icons/wrench';
import { useEffect, useState, type ReactNode } from 'react';
import { SectionNav, type NavSection } from '@/components/SectionLayout';
import { Button } from '@/components/ui/button';
import { Badge, ErrorBanner, ProgressBar, SkeletonRows } from '@/components/ui/misc';
import { ScrollArea } from '@/components/ui/scroll-area';
import { Tooltip } from '@/components/ui/tooltip';
import { downloadPercent, sizeText } from '@/lib/format';
import { notify } from '@/lib/toast';
import { trackedInvoke } from '@/lib/tracked';
import { asList, cn, failureText } from '@/lib/utils';
import { useEnvironmentsStore, type InstallProgress, type PackageInfo, type PythonEnvStatus } from '@/stores/environments';
import { ViewHeader } from './ViewHeader';

type SectionId = 'python' | 'c' | 'matlab' | 'quorvel';

const SECTIONS: NavSection<SectionId>[] = [
  { group: '运行环境', value: 'python', label: 'Python', icon: Code },
  { group: '运行环境', value: 'c', label: 'C 语言（CJIT）', icon: Cpu },
  { group: '运行环境', value: 'matlab', label: 'MATLAB（Marvex）', icon: Boxes },
  { group: '其他工具', value: 'quorvel', label: 'quorvel CLI', icon: Wrench },
];

export type EnvState = 'no-uv' | 'missing' | 'ready' | 'maybe-stale';

export function envState(status: PythonEnvStatus): EnvState {
  if (!status.uvAvailable) return 'no-uv';
  if (!status.venvExists) return 'missing';
  if (status.usesDefault || status.uvLockExists) return 'ready';
  return 'maybe-stale';
}

const STATE_BADGES: Record<EnvState, { text: string; className: string }> = {
  'no-uv': { text: 'uv 未安装', className: 'border-destructive/40 bg-destructive/10 text-destructive' },
  missing: { text: '未创建', className: 'bg-muted text-muted-foreground' },
  ready: { text: '已就绪', className: 'border-emerald-500/30 bg-emerald-500/10 text-emerald-700 dark:text-emerald-300' },
  'maybe-stale': { text: '可能未同步', className: 'border-amber-500/30 bg-amber-500/10 text-amber-700 dark:text-amber-300' },
};

const READY_BADGE = STATE_BADGES.ready.className;

const byName = (a: PackageInfo, b: PackageInfo) => a.name.localeCompare(b.name);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

function PackageTable({ packages, maxHeight }: { packages: PackageInfo[]; maxHeight: number }) {
  return (
    <div className="overflow-y-auto rounded-md border border-border" style={{ maxHeight }}>
      <table className="w-full text-xs">
        <thead className="sticky top-0 bg-muted">
          <tr>
            <th className="px-2 py-1 text-left font-medium">包名</th>
            <th className="px-2 py-1 text-left font-medium">版本</th>
          </tr>
        </thead>
        <tbody>
          {[...packages].sort(byName).map((p) => (
            <tr key={p.name} className="border-t border-border">
              <td className="px-2 py-1 font-mono">{p.name}</td>
              <td className="px-2 py-1 font-mono">{p.version}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Spinner({ children }: { children: ReactNode }) {
  return (
    <span className="flex items-center gap-1.5 text-sm text-muted-foreground">
      <Loader2 className="size-4 animate-spin" />
      {children}
    </span>
  );
}

function progressText(prefix: string, progress: InstallProgress | null, idle: string): string {
  if (!progress) return idle;
  const percent = downloadPercent(progress.downloaded, progress.total);
  return percent === null ? `${prefix} ${sizeText(progress.downloaded)}` : `${prefix} ${percent}% · ${sizeText(progress.downloaded)}`;
}

async function runCheck() {
  const store = useEnvironmentsStore.getState();
  const before = store.verifyResult;
  await store.verifyShared();
  const result = useEnvironmentsStore.getState().verifyResult;
  if (!result || result === before) return;
  if (result.healthy) notify.success('环境检查通过，无需重建');
  else notify.error(`环境检查未通过：${result.issues?.length ? result.issues.join('；') : '存在异常'}`, { duration: 6000 });
}

function SharedCard() {
  const s = useEnvironmentsStore();
  const shared = s.sharedStatus;
  const exists = !!shared?.exists;
  const uv = !!shared?.uvAvailable;
  const packages = asList<PackageInfo>(shared?.packages);
  const venvPath = str(shared?.venvPath);
  const verify = s.verifyResult;
  const issues = asList<unknown>(verify?.issues).map(String);
  const importErrors = asList<unknown>(verify?.importErrors).map(String);

  return (
    <div data-card="shared" className="flex flex-col gap-3 rounded-lg border-2 border-primary/40 p-4">
      <div className="flex flex-wrap items-center gap-2">
        <Box className="size-4 text-primary" />
        <span className="font-semibold">默认共享环境</span>
        <Badge className={exists ? READY_BADGE : STATE_BADGES.missing.className}>{exists ? '已就绪' : '未创建'}</Badge>
        {shared && !uv && <Badge className={STATE_BADGES['no-uv'].className}>uv 未安装</Badge>}
      </div>
      <div className="text-sm text-muted-foreground">
        {`Python ${str(shared?.pythonVersion) || '>=3.10'} · ${exists ? sizeText(shared?.sizeBytes) : '—'} · ${packages.length ? `${packages.length} 个包` : '—'}`}
      </div>
      {venvPath && (
        <div className="truncate font-mono text-xs text-muted-foreground" title={venvPath}>
          {venvPath}
        </div>
      )}
      {s.loadingShared && !shared && <Spinner>加载中…</Spinner>}
      <div className="flex flex-wrap items-center gap-2">
        <Tooltip content={exists ? '显示共享 venv 路径' : '共享环境尚未创建'}>
          <span>
            <Button variant="outline" size="sm" disabled={!exists} onClick={() => notify.info(`共享 venv 路径：${venvPath}`)}>
              <FolderOpen />
              显示路径
            </Button>
          </span>
        </Tooltip>
        {shared && !uv ? (
          <>
            {s.uvInstalling ? (
              <Spinner>{progressText('下载 uv 中…', s.uvInstallProgress, '准备中…')}</Spinner>
            ) : (
              <Tooltip content="从清华镜像下载并安装 uv">
                <Button size="sm" onClick={() => void s.ensureUvInstalled()}>
                  <Download />
                  安装 uv
                </Button>
              </Tooltip>
            )}
            <Tooltip content="请先安装 uv">
              <span>
                <Button variant="outline" size="sm" disabled>
                  重建共享环境
                </Button>
              </span>
            </Tooltip>
          </>
        ) : verify && !verify.healthy ? (
          <Tooltip content="重建（re-sync）共享默认 venv">
            <Button size="sm" disabled={s.rebuildingShared} onClick={() => void s.rebuildShared()}>
              {s.rebuildingShared ? <Loader2 className="animate-spin" /> : <RefreshCw />}
              {s.rebuildingShared ? '重建中…' : '重建共享环境'}
            </Button>
          </Tooltip>
        ) : (
          <Tooltip content="检查共享环境是否正常（缺失包 / 导入冒烟测试）">
            <Button variant="outline" size="sm" disabled={s.verifyingShared || !shared} onClick={() => void runCheck()}>
              {s.verifyingShared && <Loader2 className="animate-spin" />}
              {s.verifyingShared ? '检查中…' : '检查环境'}
            </Button>
          </Tooltip>
        )}
      </div>
      {shared && !uv && s.uvInstallError && (
        <p className="text-xs break-words whitespace-pre-line text-destructive" title={s.uvInstallError}>
          {s.uvInstallError}
        </p>
      )}
      {verify && uv && (
        verify.healthy ? (
          <p className="text-sm text-emerald-600 dark:text-emerald-400">环境正常，无需重建</p>
        ) : (
          <div className="flex flex-col gap-1">
            <p className="text-sm text-amber-600 dark:text-amber-400" title={(importErrors.length ? importErrors : issues).join('\n')}>
              {issues.length ? issues.join('；') : '环境检查未通过'}
            </p>
            {importErrors.length > 0 && (
              <p className="font-mono text-xs text-muted-foreground" title={importErrors.join('\n\n')}>
                {importErrors.join(' | ')}
              </p>
            )}
            <Button variant="link" size="xs" className="self-start px-0" disabled={s.verifyingShared} onClick={() => void runCheck()}>
              重新检查
            </Button>
          </div>
        )
      )}
      {exists && packages.length > 0 && <PackageTable packages={packages} maxHeight={192} />}
    </div>
  );
}

function CourseCard({ status }: { status: PythonEnvStatus }) {
  const courseId = status.courseId;
  const state = envState(status);
  const rebuilding = useEnvironmentsStore((s) => !!s.rebuilding[courseId]);
  const cached = useEnvironmentsStore((s) => s.packages[courseId]);
  const packages = cached === undefined ? undefined : asList<PackageInfo>(cached);
  const packageError = useEnvironmentsStore((s) => s.packageErrors[courseId]);
  const loadingPackages = useEnvironmentsStore((s) => !!s.loadingPackages[courseId]);
  const [open, setOpen] = useState(false);
  const exists = !!status.venvExists;
  const uv = !!status.uvAvailable;
  const shared = !!status.usesDefault;
  const venvPath = str(status.venvPath);

  const openDir = async () => {
    try {
      await trackedInvoke('open_venv_in_explorer', { courseId });
    } catch (reason) {
      notify.error(`打开目录失败：${failureText(reason)}`);
    }
  };
  const togglePackages = () => {
    const next = !open;
    setOpen(next);
    const store = useEnvironmentsStore.getState();
    if (next && !store.packages[courseId] && !store.packageErrors[courseId]) void store.loadPackages(courseId);
  };
  const rebuildTip = shared ? '该课程使用共享环境，请点击上方"重建共享环境"' : !uv ? 'uv 未安装，无法重建' : '重新同步 .venv';

  return (
    <div data-card={courseId} className="flex flex-col gap-2 rounded-lg border border-border p-4">
      <div className="flex flex-wrap items-center gap-2">
        <Box className="size-4 text-muted-foreground" />
        <span className="font-semibold">{str(status.courseTitle) || courseId}</span>
        <Badge data-env-state={state} className={STATE_BADGES[state].className}>
          {STATE_BADGES[state].text}
        </Badge>
        <Badge>Python</Badge>
        <Badge>{shared ? '共享' : '独立'}</Badge>
      </div>
      <div className="text-sm text-muted-foreground">
        {`${str(status.pythonVersion)} · ${sizeText(status.sizeBytes)} · ${status.syncOnImport ? '导入时自动同步' : '导入时不自动同步'}`}
      </div>
      {venvPath && (
        <div className="truncate font-mono text-xs text-muted-foreground" title={venvPath}>
          {venvPath}
        </div>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <Tooltip content={exists ? '在文件管理器中打开' : 'venv 尚未创建'}>
          <span>
            <Button variant="outline" size="sm" disabled={!exists} onClick={() => void openDir()}>
              <FolderOpen />
              打开目录
            </Button>
          </span>
        </Tooltip>
        <Tooltip content={rebuildTip}>
          <span>
            <Button
              variant="outline"
              size="sm"
              disabled={!uv || rebuilding || shared}
              onClick={() => void useEnvironmentsStore.getState().rebuild(courseId)}
            >
              {rebuilding ? <Loader2 className="animate-spin" /> : <RefreshCw />}
              {rebuilding ? '重建中…' : '重建环境'}
            </Button>
          </span>
        </Tooltip>
        <Button variant="ghost" size="sm" disabled={!exists} aria-expanded={open} onClick={togglePackages}>
          {open ? <ChevronDown /> : <ChevronRight />}
          已安装包{packages && packages.length > 0 ? `(${packages.length})` : ''}
        </Button>
      </div>
      {open && (
        <div data-packages className="text-sm">
          {loadingPackages ? (
            <Spinner>正在读取已安装包…</Spinner>
          ) : packageError ? (
            <div className="flex items-center gap-2 text-destructive">
              {`读取失败：${packageError}`}
              <Button
                variant="link"
                size="xs"
                onClick={() => {
                  const store = useEnvironmentsStore.getState();
                  store.clearPackageError(courseId);
                  void store.loadPackages(courseId);
                }}
              >
                重试
              </Button>
            </div>
          ) : packages && packages.length === 0 ? (
            <p className="text-muted-foreground">该 venv 中没有已安装的包。</p>
          ) : packages ? (
            <div className="flex flex-col gap-1">
              <PackageTable packages={packages} maxHeight={256} />
              <span className="text-xs text-muted-foreground">共 {packages.length} 个包</span>
            </div>
          ) : null}
        </div>
      )}
    </div>
  );
}

function PythonSection() {
  const raw = useEnvironmentsStore((s) => s.statuses);
  const statuses = raw === null ? null : asList<PythonEnvStatus>(raw);
  const loading = useEnvironmentsStore((s) => s.loading);
  const error = useEnvironmentsStore((s) => s.error);
  const sharedStatus = useEnvironmentsStore((s) => s.sharedStatus);
  const retry = () => {
    const store = useEnvironmentsStore.getState();
    store.clearError();
    void store.loadStatuses();
    void store.loadSharedStatus();
  };
  return (
    <div className="flex flex-col gap-3">
      {((statuses?.length ?? 0) > 0 || sharedStatus) && <SharedCard />}
      {error && <ErrorBanner onRetry={retry}>{error}</ErrorBanner>}
      {loading && statuses === null && <SkeletonRows count={5} className="h-24" />}
      {statuses?.length === 0 && (
        <div className="rounded-lg border border-dashed border-border p-6 text-center text-sm text-muted-foreground">
          暂无 Python 课程。导入一门 Python 课程后，这里会显示其虚拟环境状态。
        </div>
      )}
      {statuses?.map((status) => <CourseCard key={status.courseId} status={status} />)}
    </div>
  );
}

type Tool = 'cjit' | 'matlab' | 'quorvel';

interface ToolText {
  title: string;
  icon: LucideIcon;
  installed: (version: string) => string;
  missing: string;
  ready: string;
  button: string;
  aboutTitle: string;
  about: ReactNode;
}

export const TOOL_TEXTS: Record<Tool, ToolText> = {
  cjit: {
    title: 'C 语言（TCC）',
    icon: Cpu,
    installed: (v) => `CJIT v${v} · 基于 TCC 编译器`,
    missing: '基于 TCC（Tiny C Compiler），用于编译执行 C 语言作业代码',
    ready: '运行时就绪',
    button: '安装 C 运行时',
    aboutTitle: '关于 C 语言运行时',
    about: 'C 语言作业代码通过 CJIT（基于 TCC / Tiny C Compiler）编译执行。 首次使用 C 语言课程时会自动下载安装，也可在此手动安装。 安装来源为自建 OSS 仓库，不依赖 GitHub。',
  },
  matlab: {
    title: 'MATLAB（Marvex CLI）',
    icon: Boxes,
    installed: (v) => `Marvex CLI v${v} · 独立 MATLAB 运行时`,
    missing: '独立 MATLAB 运行时（Marvex CLI），用于执行 MATLAB 作业代码，首次使用需下载（约 53 MB）',
    ready: '运行时就绪',
    button: '安装 MATLAB 运行时',
    aboutTitle: '关于 MATLAB 运行时',
    about: 'MATLAB 作业代码通过 Marvex CLI 独立运行时执行。首次使用 MATLAB 课程时， 应用会自动从自建 OSS 下载该运行时（约 53 MB），也可在此页手动安装。',
  },
  quorvel: {
    title: 'quorvel CLI',
    icon: Terminal,
    installed: (v) => `quorvel CLI v${v} · 课程资源静态检查 + 端到端检查工具`,
    missing: '独立 CLI 工具（quorvel），用于课程资源的静态检查（lint）与端到端检查（test），首次使用需从 OSS 下载',
    ready: '工具就绪',
    button: '安装 quorvel CLI',
    aboutTitle: '关于 quorvel CLI',
    about: (
      <>
        quorvel 是面向开发者与 coding agent 的工作流 CLI，提供课程资源的 lint（静态检查）与 test（端到端检查，经运行中应用的调试 API 驱动）。首次使用可在此手动安装。 详见{' '}
        <code className="font-mono">plans/plan-quorvel-cli.md</code>。
      </>
    ),
  },
};

const TOOL_ACTIONS = {
  cjit: { load: 'loadCjitStatus', install: 'ensureCjitInstalled', loading: 'loadingCjit' },
  matlab: { load: 'loadMatlabStatus', install: 'ensureMatlabInstalled', loading: 'loadingMatlab' },
  quorvel: { load: 'loadQuorvelStatus', install: 'ensureQuorvelInstalled', loading: 'loadingQuorvel' },
} as const;

function ToolCard({ tool }: { tool: Tool }) {
  const text = TOOL_TEXTS[tool];
  const actions = TOOL_ACTIONS[tool];
  const status = useEnvironmentsStore((s) => s[`${tool}Status`]);
  const installing = useEnvironmentsStore((s) => s[`${tool}Installing`]);
  const progress = useEnvironmentsStore((s) => s[`${tool}InstallProgress`]);
  const installError = useEnvironmentsStore((s) => s[`${tool}InstallError`]);

  useEffect(() => {
    const store = useEnvironmentsStore.getState();
    if (!store[`${tool}Status`] && !store[actions.loading]) void store[actions.load]();
  }, [tool, actions]);

  const installed = !!status?.installed;
  const version = str(status?.version);
  const path = str(status?.path);
  const percent = progress ? downloadPercent(progress.downloaded, progress.total) : null;
  const Icon = text.icon;
  const showPath = () => notify.info(path);

  return (
    <div className="flex flex-col gap-3">
      <div data-card={tool} className="flex flex-col gap-3 rounded-lg border border-border p-4">
        <div className="flex flex-wrap items-center gap-2">
          <Icon className="size-4 text-muted-foreground" />
          <span className="font-semibold">{text.title}</span>
          <Badge className={installed ? READY_BADGE : STATE_BADGES.missing.className}>{installed ? '已安装' : '未安装'}</Badge>
          {installed && version && <Badge>v{version}</Badge>}
        </div>
        <p className="text-sm text-muted-foreground">{installed ? text.installed(version || '?') : text.missing}</p>
        {tool === 'matlab' && !!status?.cliAvailable && <p className="text-xs text-muted-foreground">外部 MATLAB CLI 已检测到（可选后备）</p>}
        {installed && path && (
          <div className="flex items-center gap-2">
            <button type="button" className="min-w-0 flex-1 truncate text-left font-mono text-xs text-muted-foreground hover:underline" title={path} onClick={showPath}>
              {path}
            </button>
            <Button variant="outline" size="xs" onClick={showPath}>
              显示路径
            </Button>
          </div>
        )}
        {installError && (
          <div className="rounded-md border border-destructive/40 bg-destructive/10 p-2 text-xs break-words whitespace-pre-line text-destructive">
            {installError}
          </div>
        )}
        {installed ? (
          <span className="flex items-center gap-1.5 text-sm text-emerald-600 dark:text-emerald-400">
            <CircleCheck className="size-4" />
            {text.ready}
          </span>
        ) : installing ? (
          <div className="flex flex-col gap-2">
            <Spinner>{progress ? (percent === null ? '下载中…' : `下载中 ${percent}%`) : '安装中…'}</Spinner>
            {percent !== null && <ProgressBar percent={percent} className="w-full" />}
          </div>
        ) : (
          <Button size="sm" className="self-start" onClick={() => void useEnvironmentsStore.getState()[actions.install]()}>
            <Download />
            {text.button}
          </Button>
        )}
      </div>
      <div className="rounded-lg border border-dashed border-border p-4 text-sm">
        <div className="mb-1 font-medium">{text.aboutTitle}</div>
        <p className="text-muted-foreground">{text.about}</p>
      </div>
    </div>
  );
}

export default function VenvView() {
  const [section, setSection] = useState<SectionId>('python');
  const loading = useEnvironmentsStore((s) => s.loading);

  useEffect(() => {
    const store = useEnvironmentsStore.getState();
    if (!store.statuses && !store.loading && !store.error) void store.loadStatuses();
    if (!store.sharedStatus && !store.loadingShared) void store.loadSharedStatus();
  }, []);

  const refresh = () => {
    const store = useEnvironmentsStore.getState();
    void store.loadStatuses();
    void store.loadSharedStatus();
  };

  return (
    <div className="flex h-full">
      <SectionNav label="运行环境与工具导航" sections={SECTIONS} selected={section} onSelect={setSection} />
      <div className="flex min-w-0 flex-1 flex-col">
        <ViewHeader>
          <h1>运行环境与工具</h1>
          <Button variant="ghost" size="sm" className="ml-auto" disabled={loading} onClick={refresh}>
            <RefreshCw className={cn(loading && 'animate-spin')} />
            刷新
          </Button>
        </ViewHeader>
        <ScrollArea className="min-h-0 flex-1">
          <div className="mx-auto w-full max-w-3xl p-6">
            {section === 'python' && <PythonSection />}
            {section === 'c' && <ToolCard key="cjit" tool="cjit" />}
            {section === 'matlab' && <ToolCard key="matlab" tool="matlab" />}
            {section === 'quorvel' && <ToolCard key="quorvel" tool="quorvel" />}
          </div>
        </ScrollArea>
      </div>
    </div>
  );
}
