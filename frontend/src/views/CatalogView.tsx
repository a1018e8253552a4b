import { ViewHeader } from './ViewHeader';

export default function CatalogView() {
  return (
    <div className="flex h-full flex-col">
      <ViewHeader>
        <h1>课程目录</h1>
      </ViewHeader>
    </div>
  );
}
