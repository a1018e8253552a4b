export default function AssistantPanel() {
  return (
    <div className="flex h-full flex-col bg-sidebar">
      <div className="flex h-[35px] shrink-0 items-center border-b border-border px-3 text-sm font-medium">Chat</div>
    </div>
  );
}
