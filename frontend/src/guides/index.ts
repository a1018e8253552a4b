// The four course-authoring guides and their outlines; fetched with the authoring view's first showing.
import { extractOutline, type OutlineHeading } from '@/lib/outline';
import overview from './01-overview.md?raw';
import environment from './02-environment.md?raw';
import generation from './03-generation.md?raw';
import validation from './04-validation.md?raw';

export interface Guide {
  id: string;
  number: string;
  label: string;
  text: string;
  outline: OutlineHeading[];
}

const guide = (id: string, number: string, label: string, text: string): Guide => ({
  id,
  number,
  label,
  text,
  outline: extractOutline(text),
});

export const GUIDES: Guide[] = [
  guide('overview', '01', '概览', overview),
  guide('environment', '02', '环境与配置', environment),
  guide('generation', '03', 'Coding Agent 生成', generation),
  guide('validation', '04', '验证', validation),
];
