// The formula editor dialog: one formula edited as LaTeX in the math field, fetched on first open.
import { useEffect, useRef, useState } from 'react';
import type { MathfieldElement } from 'mathlive';
import { Button } from '@/components/ui/button';
import type { FormulaSegment } from './formula';

let mathlive: Promise<typeof import('mathlive')> | null = null;

function loadMathlive() {
  mathlive ??= import('mathlive').then((module) => {
    module.MathfieldElement.fontsDirectory = '/fonts';
    module.MathfieldElement.soundsDirectory = '/sounds';
    return module;
  });
  mathlive.catch(() => {
    mathlive = null;
  });
  return mathlive;
}

interface FormulaDialogProps {
  segment: FormulaSegment;
  onApply: (latex: string) => void;
  onClose: () => void;
}

export function FormulaDialog({ segment, onApply, onClose }: FormulaDialogProps) {
  const host = useRef<HTMLDivElement>(null);
  const [field, setField] = useState<MathfieldElement | null>(null);

  useEffect(() => {
    let cancelled = false;
    let created: MathfieldElement | null = null;
    loadMathlive().then(
      ({ MathfieldElement }) => {
        if (cancelled || !host.current) return;
        created = new MathfieldElement();
        created.mathModeSpace = '\\:';
        created.style.width = '100%';
        created.style.fontSize = '20px';
        if (segment.value) created.value = segment.value;
        host.current.appendChild(created);
        setField(created);
        const mf = created;
        requestAnimationFrame(() => mf.focus());
      },
      (reason: unknown) => console.error('[formula] editor failed to load:', reason),
    );
    return () => {
      cancelled = true;
      created?.remove();
    };
  }, [segment]);

  // Escape is taken before the formula field, which handles keys of its own, sees it.
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    element.addEventListener('keydown', onKey, true);
    return () => element.removeEventListener('keydown', onKey, true);
  }, [onClose]);

  return (
    <div
      data-testid="formula-backdrop"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={segment.type === 'math' ? '编辑块公式' : '编辑行内公式'}
        className="w-[min(640px,90vw)] rounded-lg bg-background p-5 shadow-xl"
        ref={dialog}
      >
        <h2 className="mb-3 text-base font-semibold">{segment.type === 'math' ? '编辑块公式' : '编辑行内公式'}</h2>
        <div ref={host} data-testid="formula-field" className="rounded-md border border-border p-2" />
        {field && (
          <div className="mt-4 flex justify-end gap-2">
            <Button variant="outline" size="sm" onClick={onClose}>
              取消
            </Button>
            <Button size="sm" onClick={() => onApply(field.getValue('latex-expanded'))}>
              确定
            </Button>
          </div>
        )}
      </div>
    </div>
  );
}
