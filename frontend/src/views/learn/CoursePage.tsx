import type { LucideIcon } from 'lucide-react';
import ArrowLeft from 'lucide-react/icons/arrow-left';
import BookOpen from 'lucide-react/icons/book-open';
import Calendar from 'lucide-react/icons/calendar';
import ChevronDown from 'lucide-react/icons/chevron-down';
import ChevronRight from 'lucide-react/icons/chevron-right';
import CircleCheck from 'lucide-react/icons/circle-check';
import Clock from 'lucide-react/icons/clock';
import Layers from 'lucide-react/icons/layers';
import ListChecks from 'lucide-react/icons/list-checks';
import MapPin from 'lucide-react/icons/map-pin';
import Play from 'lucide-react/icons/play';
import Tag from 'lucide-react/icons/tag';
import Trash2 from 'lucide-react/icons/trash-2';
import User from 'lucide-react/icons/user';
import { useState } from 'react';
import { Button } from '@/components/ui/button';
import { Confirm } from '@/components/ui/dialog';
import { ProgressBar } from '@/components/ui/misc';
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from '@/components/ui/resizable';
import { ScrollArea } from '@/components/ui/scroll-area';
import { Tooltip } from '@/components/ui/tooltip';
import { courseCounts, lastActivity } from '@/lib/courseList';
import { dateText, relativeDay } from '@/lib/format';
import { courseLanguageLabel } from '@/lib/labels';
import { asList, cn } from '@/lib/utils';
import { useCoursesStore, type Course, type Module, type Progress, type Stage } from '@/stores/courses';
import { useDashboardStore, type ActivityItem } from '@/stores/dashboard';
import { continueCourse } from './actions';
import { deleteCourseAndRefresh, deleteQuestion } from './CourseProgressList';

/** Leaves the course page: the dashboard shows again. */
function leaveCourse() {
  useCoursesStore.setState({ currentCourse: null, progress: null });
}

function stageIcon(stage: Stage, progress: Progress | null): { icon: LucideIcon; className: string; mark: string } {
  if (progress?.completedStages?.includes(stage.id)) return { icon: CircleCheck, className: 'text-emerald-500', mark: 'done' };
  if (progress?.currentStageId === stage.id) return { icon: Play, className: 'text-blue-500', mark: 'current' };
  if (stage.type === 'quiz') return { icon: ListChecks, className: 'text-orange-500', mark: 'quiz' };
  return { icon: Play, className: 'text-muted-foreground', mark: 'idle' };
}

function Outline({ course, progress }: { course: Course; progress: Progress | null }) {
  const modules = asList<Module>(course.modules);
  const [expanded, setExpanded] = useState(() => new Set(modules.map((m) => m.id)));
  const selectStage = useCoursesStore((s) => s.selectStage);
  const done = new Set(progress?.completedStages ?? []);
  const toggle = (id: string) =>
    setExpanded((old) => {
      const next = new Set(old);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  return (
    <div className="flex flex-col gap-1 p-3 text-sm">
      <div className="mb-1 font-semibold">{course.title}</div>
      {modules.map((module) => {
        const stages = asList<Stage>(module.stages);
        const open = expanded.has(module.id);
        const Arrow = open ? ChevronDown : ChevronRight;
        return (
          <div key={module.id}>
            <button
              type="button"
              aria-expanded={open}
              onClick={() => toggle(module.id)}
              className="flex w-full items-center gap-1 rounded-md px-1 py-1 text-left outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring"
            >
              <Arrow className="size-4 shrink-0" />
              <span className="min-w-0 flex-1 truncate font-medium">{module.title}</span>
              <span className="text-xs text-muted-foreground">
                {stages.filter((s) => done.has(s.id)).length}/{stages.length}
              </span>
            </button>
            {open &&
              stages.map((stage) => {
                const { icon: Icon, className, mark } = stageIcon(stage, progress);
                return (
                  <button
                    key={stage.id}
                    type="button"
                    data-stage={stage.id}
                    data-mark={mark}
                    onClick={() => selectStage(stage)}
                    className={cn(
                      'flex w-full items-center gap-2 rounded-md py-1 pr-1 pl-6 text-left outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring',
                      progress?.currentStageId === stage.id && 'bg-accent text-accent-foreground',
                    )}
                  >
                    <Icon className={cn('size-3.5 shrink-0', className)} />
                    <span className="min-w-0 truncate">{stage.title}</span>
                  </button>
                );
              })}
          </div>
        );
      })}
    </div>
  );
}

function Overview({ course, progress }: { course: Course; progress: Progress | null }) {
  const { completed, total, percent, started, finished } = courseCounts(course, progress);
  const recent = asList<ActivityItem>(useDashboardStore((s) => s.recent));
  // A finished course says so; its button goes back over it from the last stage.
  const action = finished ? '复习课程' : started ? '继续学习' : '开始学习';
  const facts: { label: string; value: string; icon: LucideIcon }[] = [
    { label: '创建人', value: course.author || '未提供', icon: User },
    { label: '创建日期', value: dateText(course.createdAt) ?? '未提供', icon: Calendar },
    { label: '版本', value: course.version || '未提供', icon: Tag },
    { label: '进度', value: `${completed}/${total} 阶段`, icon: Layers },
    { label: '最近学习', value: relativeDay(lastActivity(course.id, progress, recent)), icon: Clock },
    { label: '当前位置', value: progress?.currentStageId ? '已记录' : '未开始', icon: MapPin },
  ];
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-5 p-6">
      <div className="flex items-center justify-between">
        <Button variant="ghost" size="sm" onClick={leaveCourse}>
          <ArrowLeft />
          返回
        </Button>
        <span className="text-xs font-medium text-muted-foreground">{courseLanguageLabel(course.language)}</span>
      </div>
      <div className="flex items-start gap-3">
        <BookOpen className="mt-1 size-6 shrink-0 text-primary" />
        <div className="min-w-0">
          <h1 className="text-xl font-semibold">{course.title}</h1>
          <p className="mt-1 text-sm text-muted-foreground">{course.description || '暂无描述'}</p>
        </div>
      </div>
      <div className="grid grid-cols-2 gap-3 md:grid-cols-3">
        {facts.map(({ label, value, icon: Icon }) => (
          <div key={label} data-fact={label} className="flex items-center gap-2 rounded-lg border border-border p-3">
            <Icon className="size-4 shrink-0 text-muted-foreground" />
            <div className="min-w-0">
              <div className="text-xs text-muted-foreground">{label}</div>
              <div data-fact-value className="truncate text-sm font-medium">
                {value}
              </div>
            </div>
          </div>
        ))}
      </div>
      <div>
        <div className="mb-1 flex justify-between text-sm">
          {finished ? (
            <span data-testid="course-finished" className="flex items-center gap-1 font-medium text-emerald-600 dark:text-emerald-400">
              <CircleCheck className="size-4" />
              课程已完成
            </span>
          ) : (
            <span>{action}</span>
          )}
          <span className="text-muted-foreground">{percent}% 完成</span>
        </div>
        <ProgressBar percent={percent} barClassName="bg-emerald-500" />
      </div>
      <div className="group flex items-center gap-2">
        <Button size="lg" onClick={() => void continueCourse(course.id)}>
          <Play />
          {action}
        </Button>
        <Confirm message={deleteQuestion(course.title)} onConfirm={() => void deleteCourseAndRefresh(course.id)}>
          <Button
            variant="ghost"
            size="icon"
            aria-label="删除课程"
            title="删除课程"
            className="text-red-500 opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
          >
            <Trash2 />
          </Button>
        </Confirm>
      </div>
    </div>
  );
}

export function CoursePage({ course }: { course: Course }) {
  const progress = useCoursesStore((s) => s.progress);
  return (
    <ResizablePanelGroup direction="horizontal">
      <ResizablePanel defaultSize={35} minSize={20} order={1}>
        <div className="flex h-full flex-col border-r border-border">
          <div className="flex h-[35px] shrink-0 items-center gap-1 border-b border-border px-2 text-sm font-medium">
            <Tooltip content="返回">
              <Button variant="ghost" size="icon-sm" aria-label="返回" onClick={leaveCourse}>
                <ArrowLeft />
              </Button>
            </Tooltip>
            课程结构
          </div>
          <ScrollArea className="min-h-0 flex-1">
            <Outline key={course.id} course={course} progress={progress} />
          </ScrollArea>
        </div>
      </ResizablePanel>
      <ResizableHandle withHandle aria-label="调整课程结构宽度" />
      <ResizablePanel defaultSize={65} order={2}>
        <ScrollArea className="h-full">
          <Overview course={course} progress={progress} />
        </ScrollArea>
      </ResizablePanel>
    </ResizablePanelGroup>
  );
}
