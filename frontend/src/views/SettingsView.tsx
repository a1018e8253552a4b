import ArrowLeft from 'lucide-react/icons/arrow-left';
import Bot from 'lucide-react/icons/bot';
import Bug from 'lucide-react/icons/bug';
import Check from 'lucide-react/icons/check';
import CircleCheck from 'lucide-react/icons/circle-check';
import Copy from 'lucide-react/icons/copy';
import Download from 'lucide-react/icons/download';
import Eye from 'lucide-react/icons/eye';
import EyeOff from 'lucide-react/icons/eye-off';
import FolderOpen from 'lucide-react/icons/folder-open';
import Info from 'lucide-react/icons/info';
import LibraryBig from 'lucide-react/icons/library-big';
import Loader2 from 'lucide-react/icons/loader-circle';
import Sparkles from 'lucide-react/icons/sparkles';
import { useEffect, useRef, useState } from 'react';
import { invoke, reasonText } from '@/bridge';
import { Row, Section, SectionNav, type NavSection } from '@/components/SectionLayout';
import { Button } from '@/components/ui/button';
import { Input, Select } from '@/components/ui/misc';
import { ScrollArea } from '@/components/ui/scroll-area';
import { Tooltip } from '@/components/ui/tooltip';
import { notify } from '@/lib/toast';
import { useSettingsStore, type LlmConfig } from '@/stores/settings';
import { useUpdateStore } from '@/stores/update';
import { useViewStore } from '@/stores/view';
import { ViewHeader } from './ViewHeader';

/** The failed connection test's answer: the back end's own "连接失败：…" text, else that prefix and the reason. */
export function connectionFailureText(reason: string): string {
  if (reason.startsWith('连接失败')) return reason;
  return reason ? `连接失败：${reason}` : '连接失败';
}

type SectionId = 'ai' | 'catalog' | 'debug' | 'skills' | 'about';

const SECTIONS: NavSection<SectionId>[] = [
  { group: 'AI', value: 'ai', label: 'AI 服务', icon: Bot },
  { group: '课程', value: 'catalog', label: '课程目录', icon: LibraryBig },
  { group: '其它', value: 'debug', label: '调试', icon: Bug },
  { group: '其它', value: 'skills', label: '技能', icon: Sparkles },
  { group: '其它', value: 'about', label: '关于', icon: Info },
];

export const PRESETS: { value: string; label: string; baseUrl?: string; model?: string }[] = [
  { value: 'deepseek', label: 'DeepSeek', baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat' },
  { value: 'openai', label: 'OpenAI', baseUrl: 'https://api.openai.com/v1', model: 'gpt-4o' },
  { value: 'ollama', label: 'Ollama', baseUrl: 'http://localhost:11434/v1', model: 'llama3' },
  { value: 'custom', label: '自定义' },
];

/** The form after choosing a preset: the base URL and model follow the preset when it has them. */
export function applyPreset(form: LlmConfig, provider: string): LlmConfig {
  const preset = PRESETS.find((p) => p.value === provider);
  return {
    ...form,
    provider,
    ...(preset?.baseUrl ? { base_url: preset.baseUrl } : {}),
    ...(preset?.model ? { model: preset.model } : {}),
  };
}

/** The port typed in the field, or null when it is no integer from 1024 to 65535 (leading digits count). */
export function parsePort(text: string): number | null {
  const port = Number.parseInt(text.trim(), 10);
  return Number.isNaN(port) || port < 1024 || port > 65535 ? null : port;
}

const quiet = { hideCopy: true };

/** Runs a save; its toast, or on failure the log line and "保存失败，请重试". */
async function save(action: () => Promise<unknown>, done: string, logText: string): Promise<void> {
  try {
    await action();
    notify.success(done, quiet);
  } catch (reason) {
    console.error(logText, reason);
    notify.error('保存失败，请重试', quiet);
  }
}

function AiSection() {
  const stored = useSettingsStore((s) => s.config);
  const [form, setForm] = useState<LlmConfig>(stored);
  const [showKey, setShowKey] = useState(false);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<'idle' | 'success' | 'error'>('idle');
  const [failure, setFailure] = useState('');
  useEffect(() => setForm(stored), [stored]);
  const field = (key: keyof LlmConfig) => ({
    id: `llm-${key}`,
    value: form[key] ?? '',
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  });

  const test = async () => {
    setResult('idle');
    setTesting(true);
    try {
      await invoke('test_llm_connection', { config: form });
      setResult('success');
    } catch (reason) {
      console.error('LLM connection test failed:', reason);
      setFailure(reasonText(reason));
      setResult('error');
    } finally {
      setTesting(false);
    }
  };

  return (
    <Section title="AI 服务" description="用于阶段答题批改与提示生成的 LLM 后端配置。">
      <Row label="服务提供商" description="选择预设模板会自动填充 Base URL 与默认模型。" htmlFor="llm-provider">
        <Select id="llm-provider" className="w-full" value={form.provider} onChange={(e) => setForm((f) => applyPreset(f, e.target.value))}>
          {PRESETS.map((p) => (
            <option key={p.value} value={p.value}>
              {p.label}
            </option>
          ))}
        </Select>
      </Row>
      <Row label="Base URL" description="OpenAI 兼容 API 的根地址。" htmlFor="llm-base_url">
        <Input {...field('base_url')} placeholder="https://api.example.com/v1" />
      </Row>
      <Row label="API Key" description="仅本地保存，不会上传。" htmlFor="llm-api_key">
        <Input {...field('api_key')} type={showKey ? 'text' : 'password'} placeholder="sk-..." autoComplete="off" />
        <Tooltip content={showKey ? '隐藏' : '显示'}>
          <Button variant="ghost" size="icon-sm" aria-label={showKey ? '隐藏' : '显示'} onClick={() => setShowKey((v) => !v)}>
            {showKey ? <EyeOff /> : <Eye />}
          </Button>
        </Tooltip>
      </Row>
      <Row label="Model" description="模型名（需 Base URL 指向的服务支持）。" htmlFor="llm-model">
        <Input {...field('model')} placeholder="gpt-4o" />
      </Row>
      <div className="flex items-center gap-3 p-4">
        <Button variant="outline" disabled={testing || !form.base_url} onClick={() => void test()}>
          {testing ? <Loader2 className="animate-spin" /> : result === 'success' ? <Check className="text-emerald-500" /> : null}
          测试连接
        </Button>
        {result === 'success' && <span className="text-sm text-emerald-600 dark:text-emerald-400">连接成功</span>}
        {result === 'error' && (
          <span className="min-w-0 break-words text-sm text-red-600 dark:text-red-400">{connectionFailureText(failure)}</span>
        )}
        <Button
          className="ml-auto"
          onClick={() => void save(() => useSettingsStore.getState().saveConfig(form), 'LLM 配置已保存', 'Failed to save LLM config:')}
        >
          保存
        </Button>
      </div>
    </Section>
  );
}

function CatalogSection() {
  const stored = useSettingsStore((s) => s.catalogBaseUrl);
  const [url, setUrl] = useState(stored);
  useEffect(() => setUrl(stored), [stored]);
  return (
    <Section title="课程目录" description="OSS 课程资源的基础 URL。修改后回到课程目录页刷新即可生效。">
      <Row label="Catalog Base URL" description="课程 catalog.json 与 zip 包的下载基础地址（HTTPS）" htmlFor="catalog-url">
        <Input id="catalog-url" value={url} onChange={(e) => setUrl(e.target.value)} placeholder="https://oss.example.com/courses" />
        <Button
          onClick={() =>
            void save(() => useSettingsStore.getState().setCatalogBaseUrl(url.trim()), '课程目录地址已保存', 'Failed to save catalog base URL:')
          }
        >
          保存
        </Button>
      </Row>
    </Section>
  );
}

function DebugSection() {
  const stored = useSettingsStore((s) => s.debugServer);
  const [enable, setEnable] = useState(stored.enable);
  const [port, setPort] = useState(String(stored.port));
  useEffect(() => {
    setEnable(stored.enable);
    setPort(String(stored.port));
  }, [stored]);
  const saveDebug = () => {
    const value = parsePort(port);
    if (value === null) {
      notify.error('端口必须在 1024–65535 之间', quiet);
      return;
    }
    void save(() => useSettingsStore.getState().setDebugServer({ enable, port: value }), '调试配置已保存', 'Failed to save debug server config:');
  };
  return (
    <Section title="调试" description="调试 HTTP 服务器（仅 127.0.0.1）用于驱动自动化测试。开关与端口修改保存后需重启应用生效。">
      <Row label="启用调试服务器" description="关闭后应用启动时不再监听调试端口；驱动脚本（如 batch-test-runner）将无法连接。" htmlFor="debug-enable">
        <label className="flex items-center gap-2 text-sm">
          <input id="debug-enable" type="checkbox" checked={enable} onChange={(e) => setEnable(e.target.checked)} className="size-4 accent-[var(--primary)]" />
          {enable ? '已启用' : '已关闭'}
        </label>
      </Row>
      <Row label="端口" description="监听端口，默认 9870。有效范围 1024–65535。保存后重启生效。" htmlFor="debug-port">
        <Input id="debug-port" type="number" min={1024} max={65535} placeholder="9870" className="font-mono" value={port} onChange={(e) => setPort(e.target.value)} />
      </Row>
      <div className="flex justify-end p-4">
        <Button onClick={saveDebug}>保存</Button>
      </div>
    </Section>
  );
}

interface SkillStatus {
  exists: boolean;
  path: string;
}

function SkillsSection() {
  const [status, setStatus] = useState<SkillStatus | null>(null);
  const [generating, setGenerating] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const readStatus = async () => {
    try {
      setStatus(await invoke<SkillStatus>('get_course_skill_status'));
    } catch (reason) {
      console.error('Failed to read skill status:', reason);
    }
  };
  useEffect(() => {
    void readStatus();
    return () => clearTimeout(copiedTimer.current);
  }, []);
  const exists = !!status?.exists;

  const generate = async () => {
    setGenerating(true);
    try {
      const answer = await invoke<string>('generate_course_skill');
      await readStatus();
      notify.success(`技能已生成：${answer}`, quiet);
    } catch (reason) {
      console.error('Failed to generate skill:', reason);
      notify.error('生成失败，请重试', quiet);
    } finally {
      setGenerating(false);
    }
  };
  const copyPath = async () => {
    try {
      await navigator.clipboard.writeText(status?.path ?? '');
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), 2000);
      notify.success('路径已复制', quiet);
    } catch {
      notify.error('复制失败，请手动选择文本', quiet);
    }
  };
  const openDir = async () => {
    try {
      await invoke('open_skills_dir');
    } catch (reason) {
      console.error('Failed to open skills dir:', reason);
      notify.error('打开文件夹失败', quiet);
    }
  };

  return (
    <Section
      title="课程制作技能"
      description="将课程制作规范生成为一个 coding agent 技能（SKILL.md + 参考文档），写入 ~/.quorvel/skills/，方便你借助 AI 自主制作课程资源。"
    >
      <Row label="生成课程制作技能" description="生成后得到 calivorn-course-authoring 技能（含完整制作规范与测试说明）。可重复点击覆盖更新。">
        <div className="flex flex-col items-end gap-1">
          <Button variant="outline" disabled={generating} onClick={() => void generate()}>
            {generating && <Loader2 className="animate-spin" />}
            {generating ? '正在生成…' : exists ? '重新生成' : '生成技能'}
          </Button>
          {exists && (
            <span className="flex items-center gap-1 text-xs text-emerald-600 dark:text-emerald-400">
              <CircleCheck className="size-3.5" />
              已生成
            </span>
          )}
        </div>
      </Row>
      {exists && (
        <>
          <Row label="技能路径" description="将该路径交给你的 coding agent（如配置为其技能目录，或直接告知 agent 读取该目录）。" htmlFor="skill-path">
            <Input id="skill-path" readOnly value={status?.path ?? ''} className="font-mono text-xs" />
            <Tooltip content="复制路径">
              <Button variant="ghost" size="icon-sm" aria-label="复制路径" onClick={() => void copyPath()}>
                {copied ? <Check className="text-emerald-500" /> : <Copy />}
              </Button>
            </Tooltip>
          </Row>
          <Row label="打开文件夹" description="在系统文件管理器中打开技能所在目录。">
            <Button variant="outline" onClick={() => void openDir()}>
              <FolderOpen />
              打开文件夹
            </Button>
          </Row>
        </>
      )}
    </Section>
  );
}

interface AppInfo {
  name: string;
  version: string;
  description: string;
}

/** The manual update check of the About section. */
function UpdateCheck({ infoLoaded }: { infoLoaded: boolean }) {
  const checking = useUpdateStore((s) => s.checking);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const check = async () => {
    setMessage(null);
    const result = await useUpdateStore.getState().recheck();
    if (result.hasUpdate) return;
    if (!result.currentVersion) setMessage({ ok: false, text: '检查更新失败，请检查网络后重试。' });
    else setMessage({ ok: true, text: `已是最新版本（v${result.latestVersion}）。` });
  };
  return (
    <div className="flex flex-col items-end gap-1">
      <Button variant="outline" disabled={checking || !infoLoaded} onClick={() => void check()}>
        {checking ? <Loader2 className="animate-spin" /> : <Download />}
        {checking ? '正在检查…' : '检查更新'}
      </Button>
      {message && (
        <span data-update-message className={message.ok ? 'flex items-center gap-1 text-xs text-emerald-600 dark:text-emerald-400' : 'text-xs text-red-600 dark:text-red-400'}>
          {message.ok && <CircleCheck className="size-3.5" />}
          {message.text}
        </span>
      )}
    </div>
  );
}

function AboutSection() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    invoke<AppInfo>('cmd_get_app_info').then(setInfo, (reason: unknown) => console.error('Failed to load app info:', reason));
  }, []);
  return (
    <Section title="关于" description="应用版本、产品简介与开发团队信息。">
      <Row label="应用" description="产品名称与简介。">
        <div className="text-right">
          <div className="text-sm font-medium">{info?.name ?? 'Quorvel'}</div>
          <div className="text-xs text-muted-foreground">{info?.description ?? 'AI-powered self-teaching desktop app'}</div>
        </div>
      </Row>
      <Row label="版本" description="当前安装的应用版本号。">
        <span className="font-mono text-sm">{info ? `v${info.version}` : '—'}</span>
      </Row>
      <Row label="检查更新" description="手动检查是否有新版本（启动时也会自动检查一次）。">
        <UpdateCheck infoLoaded={info !== null} />
      </Row>
      <Row label="开发团队" description="本应用的研发团队。">
        <span className="text-sm">Quorvel 开发团队</span>
      </Row>
    </Section>
  );
}

export default function SettingsView() {
  const returnFromSettings = useViewStore((s) => s.returnFromSettings);
  const [section, setSection] = useState<SectionId>('ai');
  return (
    <div className="flex h-full">
      <SectionNav label="设置导航" sections={SECTIONS} selected={section} onSelect={setSection} />
      <div className="flex min-w-0 flex-1 flex-col">
        <ViewHeader>
          <Tooltip content="返回">
            <Button variant="ghost" size="sm" onClick={returnFromSettings}>
              <ArrowLeft />
              返回
            </Button>
          </Tooltip>
          <h1>设置</h1>
        </ViewHeader>
        <ScrollArea className="min-h-0 flex-1">
          {section === 'ai' && <AiSection />}
          {section === 'catalog' && <CatalogSection />}
          {section === 'debug' && <DebugSection />}
          {section === 'skills' && <SkillsSection />}
          {section === 'about' && <AboutSection />}
        </ScrollArea>
      </div>
    </div>
  );
}
