// Registered user-interface operations: definitions, parameter validation and execution.

export type Params = Record<string, unknown>;

export interface OperationResult {
  success: boolean;
  data?: Record<string, unknown>;
}

export interface OperationContext {
  getState: () => Record<string, unknown>;
  signal: AbortSignal;
}

export type OperationHandler = (context: OperationContext, params: Params) => OperationResult | Promise<OperationResult>;

export interface ParameterSchema {
  properties?: Record<string, { enum?: unknown[]; minimum?: number; maximum?: number }>;
  required?: string[];
}

export interface OperationDefinition {
  name: string;
  description: string;
  category: string;
  dedupStrategy?: 'replace' | 'queue' | string;
  parameters?: ParameterSchema;
  handler: OperationHandler;
}

export type Validation = { valid: true; error?: undefined; cleanedParams: Params } | { valid: false; error: string; cleanedParams?: undefined };

const failure = (error: string): OperationResult => ({ success: false, data: { error } });
const isObject = (v: unknown): v is Params => typeof v === 'object' && v !== null && !Array.isArray(v);

export class ActionRegistry {
  private readonly definitions = new Map<string, OperationDefinition>();

  register(definition: OperationDefinition): void {
    if (this.definitions.has(definition.name)) console.warn(`[ActionRegistry] 覆盖已注册的 action: ${definition.name}`);
    this.definitions.set(definition.name, definition);
  }

  get(name: string): OperationDefinition | undefined {
    return this.definitions.get(name);
  }

  validate(name: string, params: unknown): Validation {
    const def = this.definitions.get(name);
    if (!def) return { valid: false, error: `未知操作: ${name}` };
    if (!def.parameters) return { valid: true, cleanedParams: params as Params };
    if (!isObject(params)) return { valid: false, error: '参数必须是一个对象' };
    const { properties = {}, required = [] } = def.parameters;
    const missing = required.find((r) => !(r in params));
    if (missing !== undefined) return { valid: false, error: `缺少必要参数: ${missing}` };
    const cleaned: Params = {};
    for (const [key, value] of Object.entries(params)) {
      const rule = Object.hasOwn(properties, key) ? properties[key] : undefined;
      if (!rule) {
        console.warn(`[ActionRegistry] 过滤未知参数 "${key}"（action: ${name}）`);
        continue;
      }
      if (typeof value === 'string' && Array.isArray(rule.enum) && !rule.enum.some((e) => String(e).toLowerCase() === value.toLowerCase())) {
        return { valid: false, error: `参数 ${key} 的值 "${value}" 不在允许范围内: [${rule.enum.join(', ')}]` };
      }
      if (typeof value === 'number' && typeof rule.minimum === 'number' && value < rule.minimum) {
        return { valid: false, error: `参数 ${key} 的值 ${value} 不能小于 ${rule.minimum}` };
      }
      if (typeof value === 'number' && typeof rule.maximum === 'number' && value > rule.maximum) {
        return { valid: false, error: `参数 ${key} 的值 ${value} 不能大于 ${rule.maximum}` };
      }
      cleaned[key] = value;
    }
    return { valid: true, cleanedParams: cleaned };
  }

  /** Runs an operation; never fails: a failure is a result with `success` false. */
  async execute(name: string, params: unknown, signal: AbortSignal): Promise<OperationResult> {
    const def = this.definitions.get(name);
    if (!def) return failure(`未知操作: ${name}`);
    const checked = this.validate(name, params);
    if (!checked.valid) return failure(checked.error);
    if (signal.aborted) return failure('操作已被取消');
    try {
      return await def.handler({ getState: () => ({}), signal }, checked.cleanedParams);
    } catch (err) {
      return failure(err instanceof Error ? err.message : String(err));
    }
  }
}
