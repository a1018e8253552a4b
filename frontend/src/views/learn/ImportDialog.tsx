import Loader2 from 'lucide-react/icons/loader-circle';
import Upload from 'lucide-react/icons/upload';
import { useState } from 'react';
import { openFileDialog } from '@/bridge';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from '@/components/ui/dialog';
import { toast } from '@/lib/toast';
import { failureText } from '@/lib/utils';
import { announceImport, useCoursesStore } from '@/stores/courses';
import { useDashboardStore } from '@/stores/dashboard';

export function ImportDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const [importing, setImporting] = useState(false);

  const choose = async () => {
    try {
      const picked = await openFileDialog({ multiple: false, filters: [{ name: '课程包', extensions: ['zip'] }] });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      setImporting(true);
      const course = await useCoursesStore.getState().importCourse(path);
      // The dashboard's course list and recent activity show the new course at once.
      await useDashboardStore.getState().refreshAll().catch(() => {});
      onOpenChange(false);
      announceImport(course.title, course.language, course.updated === true);
    } catch (reason) {
      toast.error(`导入失败：${failureText(reason)}`, { duration: 8000 });
    } finally {
      setImporting(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !importing && onOpenChange(next)}>
      <DialogContent>
        <DialogTitle>导入课程</DialogTitle>
        <DialogDescription>选择一个 .zip 格式的课程包文件进行导入。</DialogDescription>
        <DialogFooter>
          <Button variant="outline" disabled={importing} onClick={() => onOpenChange(false)}>
            取消
          </Button>
          <Button disabled={importing} onClick={() => void choose()}>
            {importing ? <Loader2 className="animate-spin" /> : <Upload />}
            {importing ? '导入中...' : '选择文件'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
