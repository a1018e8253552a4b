// The course records the stage player reads, as the back end returns them.
import type { Question, Stage } from '@/stores/courses';

export interface Hint {
  level: number | string;
  content: string;
}

export interface CodeValidation {
  language?: string;
  starterCodePath?: string | null;
  [key: string]: unknown;
}

export interface Validation {
  validationType?: string;
  correctAnswer?: string | null;
  alternatives?: string[] | null;
  distractors?: string[] | null;
  codeValidation?: CodeValidation | null;
  [key: string]: unknown;
}

export interface StageQuestion extends Question {
  type?: string;
  content?: string;
  hints?: Hint[];
  validation?: Validation | null;
}

export interface VideoCheckpoint {
  timestamp: number;
  type: string;
  questionId?: string | null;
}

export interface VideoSegment {
  sourcePath?: string;
  checkpoints?: VideoCheckpoint[];
}

export interface LectureSlide {
  imagePath: string;
  audioPath?: string | null;
  caption?: string | null;
  durationSeconds?: number | null;
}

export interface LectureSegment {
  id: string;
  slides: LectureSlide[];
}

export interface PlayerStage extends Stage {
  questions: StageQuestion[];
  video?: VideoSegment | null;
  lecture?: LectureSegment | null;
}

export interface Attempt {
  questionId: string;
  studentAnswer: string;
  isCorrect?: boolean;
  [key: string]: unknown;
}

export interface StepResult {
  stepId: string;
  output: unknown;
}

export interface Evaluation {
  score?: string | null;
  errorType?: string | null;
  errorDescription?: string | null;
  stepResults?: StepResult[] | null;
  suggestion?: string | null;
  nextHint?: string | null;
}

export interface RunOutput {
  stdout: string;
  stderr: string;
  exitCode: number;
  durationMs: number;
  truncated: boolean;
}

export interface VisualizationFile {
  filename: string;
  contentType: string;
  content: string;
}

export interface SubmitResult {
  isCorrect: boolean;
  evaluation?: Evaluation | null;
  attempt: Attempt;
  runOutput?: RunOutput | null;
  visualizationData?: VisualizationFile[] | null;
  [key: string]: unknown;
}
