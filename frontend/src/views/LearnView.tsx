export default function LearnView() {
  return (
    <div className="flex h-full flex-col p-4">
      <h1 className="text-lg font-semibold text-primary">学习仪表盘</h1>
    </div>
  );
}
