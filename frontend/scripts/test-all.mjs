// Every front-end check: the unit tests, the production build, the end-to-end tests and the typecheck.
// The steps run in that order and stop at the first that fails, except the typecheck: it runs beside the
// end-to-end tests, which spend most of their time waiting on the browser, and its errors are printed after them.
// `--build` runs the first two steps alone and `--e2e` the last two (on a build made earlier), so that the
// end-to-end tests can run beside other work.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const bin = (path) => fileURLToPath(new URL(`../node_modules/${path}`, import.meta.url));

/** Runs a Node.js tool; resolves with its exit code and, unless `quiet`, lets it print as it goes. */
function run(name, script, args, { quiet = false } = {}) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [script, ...args], { cwd: root, stdio: ['ignore', quiet ? 'pipe' : 'inherit', quiet ? 'pipe' : 'inherit'] });
    let output = '';
    child.stdout?.on('data', (chunk) => (output += chunk));
    child.stderr?.on('data', (chunk) => (output += chunk));
    child.on('error', (err) => resolve({ name, code: 1, output: `${output}${err.message}\n` }));
    child.on('close', (code, signal) => resolve({ name, code: code ?? (signal ? 1 : 0), output }));
  });
}

const failed = [];
const check = (result) => {
  if (result.code !== 0) failed.push(result.name);
  return result.code === 0;
};

const steps = process.argv[2] ?? '--all';
if (!['--all', '--build', '--e2e'].includes(steps)) {
  console.error('usage: node scripts/test-all.mjs [--build | --e2e]');
  process.exit(2);
}
const vitest = bin('vitest/vitest.mjs');
const built =
  steps === '--e2e' ||
  (check(await run('unit tests', vitest, ['run'])) && check(await run('build', bin('vite/bin/vite.js'), ['build'])));
if (built && steps !== '--build') {
  const typecheck = run('typecheck', bin('typescript/bin/tsc'), ['--noEmit'], { quiet: true });
  check(await run('end-to-end tests', vitest, ['run', '--config', 'vitest.e2e.config.ts']));
  const types = await typecheck;
  if (!check(types)) process.stderr.write(types.output);
}

if (failed.length > 0) {
  console.error(`front end: ${failed.join(', ')} failed`);
  process.exit(1);
}
