import { ViewHeader } from './ViewHeader';

export default function VenvView() {
  return (
    <div className="flex h-full flex-col">
      <ViewHeader>
        <h1>运行环境与工具</h1>
      </ViewHeader>
    </div>
  );
}
