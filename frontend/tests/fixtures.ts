import type { Course } from '@/stores/courses';

/** A course from [module id, [stage id, question ids][]] rows. */
export const course = (modules: [string, [string, string[]][]][]): Course => ({
  id: 'c1',
  title: 'C1',
  description: '',
  version: '1',
  author: '',
  createdAt: '',
  language: '',
  modules: modules.map(([id, stages]) => ({
    id,
    title: id,
    stages: stages.map(([sid, questions]) => ({ id: sid, title: sid, type: 'code', questions: questions.map((q) => ({ id: q })) })),
  })),
});
