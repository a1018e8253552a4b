import { fileURLToPath, URL } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts and images stay separate files so that the host serves each from its own table entry.
    assetsInlineLimit: 0,
    // The Markdown chunk (parser, typesetting, highlighting) is large but fetched only when first shown.
    chunkSizeWarningLimit: 700,
  },
});
