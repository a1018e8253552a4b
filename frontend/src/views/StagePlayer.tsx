import { useCoursesStore } from '@/stores/courses';

export default function StagePlayer() {
  const stage = useCoursesStore((s) => s.currentStage);
  return (
    <div className="flex h-full flex-col p-4">
      <h1 className="text-lg font-semibold">{stage?.title}</h1>
    </div>
  );
}
