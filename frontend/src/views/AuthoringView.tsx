import { ViewHeader } from './ViewHeader';

export default function AuthoringView() {
  return (
    <div className="flex h-full flex-col">
      <ViewHeader>
        <h1>课程制作</h1>
      </ViewHeader>
    </div>
  );
}
