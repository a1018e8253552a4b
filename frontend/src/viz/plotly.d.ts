// The few operations of the charting library that the panel uses.
declare module 'plotly.js-dist-min' {
  interface Plotly {
    newPlot(el: HTMLElement, data: object[], layout: object, config: object): Promise<HTMLElement>;
    toImage(el: HTMLElement | { data: object[]; layout: object }, options: { format: 'png'; width: number; height: number }): Promise<string>;
    purge(el: HTMLElement): void;
    Plots: { resize(el: HTMLElement): Promise<void> | void };
  }
  const plotly: Plotly;
  export default plotly;
}
