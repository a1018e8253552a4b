import Download from 'lucide-react/icons/download';
import Sparkles from 'lucide-react/icons/sparkles';
import { openUrl } from '@/bridge';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from '@/components/ui/dialog';
import { sizeText } from '@/lib/format';
import { toast } from '@/lib/toast';
import { isWebAddress, noteLines } from '@/lib/update';
import { useSettingsStore } from '@/stores/settings';
import { useUpdateStore } from '@/stores/update';

/** The latest installer on the download server, used when the manifest names none; set at build time. */
export const FALLBACK_DOWNLOAD_URL: string =
  import.meta.env.VITE_UPDATE_FALLBACK_URL || 'https://download.quorvel.invalid/latest';

/**
 * Hands the installer's address to the system browser. Only http and https addresses are opened; anything
 * else is logged and reported, and is never loaded inside the web view.
 */
export async function openDownload(url: string): Promise<void> {
  if (!isWebAddress(url)) {
    console.error('[update] refused download address:', url);
    toast.error(`下载地址无效：${url}`);
    return;
  }
  try {
    await openUrl(url);
  } catch (reason) {
    console.error('[update] openUrl failed:', reason);
    window.open(url, '_blank', 'noopener,noreferrer');
  }
}

export function UpdateDialog() {
  const result = useUpdateStore((s) => s.result);
  const dismissed = useUpdateStore((s) => s.dismissedThisSession);
  const skipped = useSettingsStore((s) => s.skippedAppVersion);
  const manifest = result?.manifest;
  const open = !!result?.hasUpdate && !dismissed && result.latestVersion !== skipped && !!manifest;
  if (!open || !result || !manifest) return null;

  const lines = noteLines(manifest.notes);
  const size = typeof manifest.sizeBytes === 'number' && manifest.sizeBytes > 0 ? `约 ${sizeText(manifest.sizeBytes)}` : '';
  const facts = manifest.releaseDate ? `发布日期：${manifest.releaseDate}${size ? ` · ${size}` : ''}` : size;

  const skip = async () => {
    try {
      await useSettingsStore.getState().setSkippedAppVersion(result.latestVersion);
    } catch (reason) {
      console.error('[update] failed to skip the version:', reason);
      return;
    }
    useUpdateStore.getState().dismiss();
  };

  return (
    <Dialog open onOpenChange={(next) => !next && useUpdateStore.getState().dismiss()}>
      <DialogContent className="max-w-lg">
        <DialogTitle>
          <Sparkles className="size-5 text-primary" />
          发现新版本
        </DialogTitle>
        <DialogDescription asChild>
          <div className="flex flex-col gap-1">
            <p>
              <span className="font-semibold text-primary">v{result.latestVersion}</span>
              {`（当前 v${result.currentVersion}）`}
            </p>
            {facts && <p data-update-facts>{facts}</p>}
          </div>
        </DialogDescription>
        {lines.length > 0 && (
          <div className="rounded-md border border-border p-3">
            <div className="mb-1 text-sm font-medium">更新说明</div>
            <ul className="max-h-48 list-disc overflow-y-auto pl-5 text-sm">
              {lines.map((line, i) => (
                <li key={i}>{line}</li>
              ))}
            </ul>
          </div>
        )}
        <p className="text-xs text-muted-foreground">点击「立即下载」将在浏览器打开下载页面，下载完成后请先关闭本应用再运行安装包。</p>
        <DialogFooter>
          <Button variant="ghost" onClick={() => useUpdateStore.getState().dismiss()}>
            下次再说
          </Button>
          <Button variant="ghost" onClick={() => void skip()}>
            跳过此版本
          </Button>
          <Button onClick={() => void openDownload(manifest.downloadUrl || FALLBACK_DOWNLOAD_URL)}>
            <Download />
            立即下载
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
