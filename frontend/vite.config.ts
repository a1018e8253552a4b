import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath, URL } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

// The formula editor loads its fonts and sounds at run time from /fonts and /sounds.
const FORMULA_ASSETS = ['fonts', 'sounds'].map((folder) => ({
  folder,
  path: fileURLToPath(new URL(`./node_modules/mathlive/${folder}/`, import.meta.url)),
}));

function formulaEditorAssets(): Plugin {
  return {
    name: 'formula-editor-assets',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const match = /^\/(fonts|sounds)\/([\w.-]+)$/.exec(req.url ?? '');
        const entry = match && FORMULA_ASSETS.find((a) => a.folder === match[1]);
        if (!entry || !readdirSync(entry.path).includes(match[2])) return next();
        res.end(readFileSync(entry.path + match[2]));
      });
    },
    generateBundle() {
      for (const { folder, path } of FORMULA_ASSETS) {
        for (const name of readdirSync(path)) {
          this.emitFile({ type: 'asset', fileName: `${folder}/${name}`, source: readFileSync(path + name) });
        }
      }
    },
  };
}

// The Markdown chunk (parser, typesetting, highlighting) and the formula editor are large but fetched only
// when first shown. The visualization panel's chunk carries the charting library (about 4.7 MB minified) and is
// fetched only when a result has plots: it alone may reach 5,000 kB.
const CHUNK_WARNING_KB = 850;
const CHART_CHUNK_WARNING_KB = 5000;

function chunkSizeWarnings(): Plugin {
  return {
    name: 'chunk-size-warnings',
    apply: 'build',
    generateBundle(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk') continue;
        const charts = chunk.moduleIds.some((id) => id.includes('/node_modules/plotly.js-dist-min/'));
        const limit = charts ? CHART_CHUNK_WARNING_KB : CHUNK_WARNING_KB;
        const kb = Buffer.byteLength(chunk.code) / 1000;
        if (kb > limit) this.warn(`chunk ${chunk.fileName} is ${kb.toFixed(0)} kB, over its ${limit} kB limit`);
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), formulaEditorAssets(), chunkSizeWarnings()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts and images stay separate files so that the host serves each from its own table entry.
    assetsInlineLimit: 0,
    // Chunk sizes are checked, per chunk, by chunkSizeWarnings above.
    chunkSizeWarningLimit: CHART_CHUNK_WARNING_KB,
  },
});
