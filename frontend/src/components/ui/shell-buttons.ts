// Classes of the title bar's and the rail's buttons: a ghost Button with their own classes on top, merged
// ahead of time, so that drawing the first view builds no class-merging tables. The tests hold each equal to
// the merge of the Button's classes with the component's own.

// The Button's base classes without its rounding, which both kinds replace.
const BASE =
  'inline-flex shrink-0 items-center justify-center gap-2 whitespace-nowrap text-sm font-medium transition-colors ' +
  'outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50 ' +
  '[&_svg]:pointer-events-none [&_svg]:shrink-0';
const GHOST_HOVER = 'hover:bg-accent hover:text-accent-foreground';

export const RAIL_BUTTON = {
  idle: `${BASE} ${GHOST_HOVER} px-3 relative size-12 rounded-none text-muted-foreground [&_svg]:size-5`,
  active:
    `${BASE} px-3 relative size-12 rounded-none [&_svg]:size-5 bg-muted text-foreground hover:bg-muted ` +
    'hover:text-foreground before:absolute before:inset-y-0 before:left-0 before:w-0.5 before:bg-primary',
};

export const WINDOW_BUTTON = {
  idle: `${BASE} ${GHOST_HOVER} px-3 h-full w-11 rounded-none [&_svg]:size-3.5`,
  active: `${BASE} ${GHOST_HOVER} px-3 h-full w-11 rounded-none [&_svg]:size-3.5 bg-accent text-primary`,
  close: `${BASE} px-3 h-full w-11 rounded-none [&_svg]:size-3.5 hover:bg-red-600 hover:text-white`,
};
