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

export default defineConfig({
  plugins: [react(), tailwindcss(), formulaEditorAssets()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts and images stay separate files so that the host serves each from its own table entry.
    assetsInlineLimit: 0,
    // The Markdown chunk (parser, typesetting, highlighting) and the formula editor are large but fetched only
    // when first shown.
    chunkSizeWarningLimit: 850,
  },
});
