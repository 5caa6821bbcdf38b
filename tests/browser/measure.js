// Measures every drawing of the page as the browser lays it out: the box of
// each text (its advance box from getBBox(), its height from the ink of the
// glyphs that the browser's own font draws), the segments of every stroked
// path and line, the circles and the filled rectangles. The drawings are in
// DRAWINGS (name -> SVG text); the result goes as JSON into <pre id="out">.
"use strict";

const canvas = document.createElement("canvas").getContext("2d");

function inkHeight(text) {
  const style = getComputedStyle(text);
  canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const metrics = canvas.measureText(text.textContent);
  return [metrics.actualBoundingBoxAscent, metrics.actualBoundingBoxDescent];
}

function point(element, x, y) {
  const matrix = element.getCTM();
  return [matrix.a * x + matrix.c * y + matrix.e, matrix.b * x + matrix.d * y + matrix.f];
}

// The segments of a path of absolute M, L, H and V commands.
function pathSegments(path) {
  const tokens = (path.getAttribute("d") || "").match(/[MLHVZ]|-?[0-9.eE+-]+/g) || [];
  const segments = [];
  let x = 0, y = 0, startX = 0, startY = 0, command = "M";
  for (let at = 0; at < tokens.length;) {
    if (/[MLHVZ]/.test(tokens[at])) command = tokens[at++];
    if (command === "Z") { segments.push([x, y, startX, startY]); x = startX; y = startY; continue; }
    if (command === "M") { x = +tokens[at++]; y = +tokens[at++]; startX = x; startY = y; command = "L"; continue; }
    let toX = x, toY = y;
    if (command === "L") { toX = +tokens[at++]; toY = +tokens[at++]; }
    else if (command === "H") toX = +tokens[at++];
    else if (command === "V") toY = +tokens[at++];
    segments.push([x, y, toX, toY]);
    x = toX; y = toY;
  }
  return segments;
}

function stroked(element) {
  const style = getComputedStyle(element);
  return style.stroke !== "none" ? parseFloat(style.strokeWidth) : 0;
}

function measure(svg) {
  const result = {width: svg.width.baseVal.value, height: svg.height.baseVal.value,
                  texts: [], segments: [], circles: [], rects: []};
  for (const text of svg.querySelectorAll("text")) {
    // The box in the text's own coordinates, then the box around its
    // corners in the drawing's (a turned text has a turned box).
    const box = text.getBBox();
    const [ascent, descent] = inkHeight(text);
    const baseline = +text.getAttribute("y");
    const corners = [[box.x, baseline - ascent], [box.x + box.width, baseline - ascent],
                     [box.x, baseline + descent], [box.x + box.width, baseline + descent]]
                        .map(([x, y]) => point(text, x, y));
    const xs = corners.map((c) => c[0]), ys = corners.map((c) => c[1]);
    result.texts.push({text: text.textContent, left: Math.min(...xs), right: Math.max(...xs),
                       top: Math.min(...ys), bottom: Math.max(...ys)});
  }
  for (const path of svg.querySelectorAll("path")) {
    const width = stroked(path);
    if (width === 0) continue;
    for (const [x1, y1, x2, y2] of pathSegments(path))
      result.segments.push([...point(path, x1, y1), ...point(path, x2, y2), width]);
  }
  for (const line of svg.querySelectorAll("line")) {
    const get = (name) => +line.getAttribute(name);
    result.segments.push([...point(line, get("x1"), get("y1")), ...point(line, get("x2"), get("y2")),
                          stroked(line)]);
  }
  for (const circle of svg.querySelectorAll("circle")) {
    const [cx, cy] = point(circle, +circle.getAttribute("cx"), +circle.getAttribute("cy"));
    result.circles.push([cx, cy, +circle.getAttribute("r") + stroked(circle) / 2]);
  }
  for (const rect of svg.querySelectorAll("rect")) {
    const get = (name) => +rect.getAttribute(name);
    const [left, top] = point(rect, get("x"), get("y"));
    const width = get("width"), height = get("height");
    const whole = left <= 0 && top <= 0 && width >= result.width && height >= result.height;
    if (!whole) result.rects.push([left, top, left + width, top + height]);
  }
  return result;
}

const results = {};
const parser = new DOMParser();
for (const [name, source] of Object.entries(DRAWINGS)) {
  const documentOfDrawing = parser.parseFromString(source, "image/svg+xml");
  const error = documentOfDrawing.querySelector("parsererror");
  if (error) { results[name] = {error: error.textContent}; continue; }
  const holder = document.createElement("div");
  holder.appendChild(document.importNode(documentOfDrawing.documentElement, true));
  document.body.appendChild(holder);
  results[name] = measure(holder.firstChild);
  holder.remove();
}
document.getElementById("out").textContent = JSON.stringify(results);
