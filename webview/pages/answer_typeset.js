'use strict';

// Code highlighting (highlight.js) and formula typesetting (KaTeX) for blocks that will not change
// any more. The renderer writes each formula's source, escaped, into a span.math-inline,
// span.math-display or div.math-block; fenced code into pre > code, with "language-NAME" when
// the fence names one.

// The bounds of the work one block may cost (about 30 ms for the longest code here).
const highlightLimit = 50000;   // characters of code highlighted at all
const detectLength = 1500;      // characters at the start of unnamed code that the guess reads
const detectRelevance = 4;      // below this score a guess is not trusted and the code stays plain
const formulaLimit = 4000;      // characters of one formula's source

// Guessed among these when a fence names no language (a named one may be any loaded language).
const detectedLanguages = ['bash', 'c', 'cpp', 'csharp', 'css', 'diff', 'go', 'ini', 'java', 'javascript',
    'json', 'kotlin', 'lua', 'makefile', 'markdown', 'objectivec', 'perl', 'php', 'python', 'r', 'ruby',
    'rust', 'scss', 'shell', 'sql', 'swift', 'typescript', 'xml', 'yaml'];

// Formulas can never link, load, add classes, ids, styles or data attributes ("trust" off), nor
// grow without bound (sizes and macro expansion capped); one that does not parse shows its source.
const formulaOptions = {
    throwOnError: false,
    trust: false,
    strict: 'ignore',
    maxSize: 20,
    maxExpand: 500,
    output: 'html',
};

// Whether the grammars and the typesetter have been readied (see warmUp).
let typesetWarm = false;
let typesetting = typeof hljs !== 'undefined' && typeof katex !== 'undefined';

// Switches highlighting and typesetting of later content on or off (for measurements).
function setTypesetting(on) {
    typesetting = (on === true || on === 'true') && typeof hljs !== 'undefined' && typeof katex !== 'undefined';
    return typesetting;
}

function fenceLanguage(code) {
    for (const name of code.classList) {
        if (name.startsWith('language-'))
            return name.substring(9).toLowerCase();
    }
    return '';
}

// What one answer may cost the page's thread. Short blocks are highlighted at once, as long as the
// answer's highlighting has not used up its time; the others go to a worker, which gets a time
// per block and per answer: a block that runs over stays plain. Some grammars take time growing
// with the square of the text (a 49,000-character block: 20 s), so a short block costs at most a
// few tens of milliseconds here. Formulas cost the page about 180 KB each once typeset: the first
// ones are typeset at once, the others when they come near the view.
const inlineHighlightLength = 3000;  // characters of a block that may be highlighted at once
const inlineHighlightBudget = 100;   // milliseconds of highlighting per answer on the page's thread
const workerBlockBudget = 1000;      // milliseconds one block may take in the worker
const workerAnswerBudget = 4000;     // milliseconds of the worker per answer
const eagerFormulaCount = 200;       // formulas per answer typeset at once
const eagerFormulaLength = 20000;    // characters of their sources
const formulaViewMargin = '400px 0px';

let answerCost = null;

// A new answer starts: what the previous one left waiting is dropped.
function beginAnswer() {
    answerCost = {highlightMs: 0, workerMs: 0, formulas: 0, formulaLength: 0};
    if (formulaObserver)
        formulaObserver.disconnect();
    highlightQueue.length = 0;
    if (highlightRunning)
        restartHighlightWorker();
}

function highlightJob(code) {
    const text = code.textContent;
    if (text.length > highlightLimit)
        return null;
    const named = fenceLanguage(code);
    // A name the library does not know is shown plain rather than guessed.
    if (named && !hljs.getLanguage(named))
        return null;
    return {text: text, language: named,
            detect: {length: detectLength, relevance: detectRelevance, languages: detectedLanguages}};
}

function highlightText(job) {
    const text = job.text;
    let result = null;
    if (job.language) {
        result = hljs.highlight(text, {language: job.language, ignoreIllegals: true});
    } else {
        // Guessing runs every candidate grammar; it reads the start only and the winner does the rest.
        const cut = text.length > detectLength ? text.lastIndexOf('\n', detectLength) : text.length;
        const guess = hljs.highlightAuto(text.substring(0, cut > 0 ? cut : detectLength), detectedLanguages);
        if (guess.language && guess.relevance >= detectRelevance)
            result = cut === text.length ? guess : hljs.highlight(text, {language: guess.language, ignoreIllegals: true});
    }
    return result && result.language ? result.value : null;
}

function showHighlighted(code, value) {
    // The library's output escapes the text and adds only spans with classes.
    code.innerHTML = value;
    code.classList.add('hljs');
}

function highlightCode(code, eager) {
    const job = highlightJob(code);
    if (!job)
        return;
    if (eager || (job.text.length <= inlineHighlightLength && answerCost.highlightMs < inlineHighlightBudget)) {
        const start = performance.now();
        const value = highlightText(job);
        if (answerCost)
            answerCost.highlightMs += performance.now() - start;
        if (value !== null)
            showHighlighted(code, value);
        return;
    }
    job.code = code;
    job.cost = answerCost;
    highlightQueue.push(job);
    runHighlightQueue();
}

// The worker, one block at a time; null when the page cannot start one (the code stays plain).
let highlightWorker = null;
let highlightRunning = null; // the job in the worker, with its timer
let highlightJobs = 0;
const highlightQueue = [];

function startHighlightWorker() {
    try {
        highlightWorker = new Worker('qrc:///webview/highlight_worker.js');
    } catch (e) {
        highlightWorker = null;
        return;
    }
    const scripts = [...document.querySelectorAll('script[src*="/vendor/highlight/"]')].map(s => s.src);
    highlightWorker.postMessage({scripts: scripts});
    highlightWorker.onmessage = function (event) {
        const running = highlightRunning;
        if (!running || event.data.id !== running.id)
            return;
        clearTimeout(running.timer);
        highlightRunning = null;
        running.cost.workerMs += performance.now() - running.start;
        // Shown only where the block still stands as it was sent.
        if (event.data.value !== null && running.code.isConnected && running.code.textContent === running.text)
            showHighlighted(running.code, event.data.value);
        runHighlightQueue();
    };
}

function restartHighlightWorker() {
    if (highlightRunning)
        clearTimeout(highlightRunning.timer);
    highlightRunning = null;
    if (highlightWorker)
        highlightWorker.terminate();
    startHighlightWorker();
}

function runHighlightQueue() {
    if (highlightRunning)
        return;
    if (!highlightWorker)
        startHighlightWorker();
    while (highlightWorker && highlightQueue.length) {
        const job = highlightQueue.shift();
        if (job.cost !== answerCost || job.cost.workerMs >= workerAnswerBudget)
            continue;
        job.id = ++highlightJobs;
        job.start = performance.now();
        job.timer = setTimeout(function () {
            // Over its budget: the block stays plain, and the worker starts afresh for the next.
            job.cost.workerMs += performance.now() - job.start;
            restartHighlightWorker();
            runHighlightQueue();
        }, Math.min(workerBlockBudget, workerAnswerBudget - job.cost.workerMs));
        highlightRunning = job;
        highlightWorker.postMessage({id: job.id, text: job.text, language: job.language, detect: job.detect});
        return;
    }
}

function typesetFormula(box, display) {
    const source = box.textContent;
    if (source.length > formulaLimit) {
        box.classList.add('math-error');
        return;
    }
    try {
        katex.render(source, box, Object.assign({displayMode: display}, formulaOptions));
    } catch (e) {
        // Anything else than a parse error (too deep a formula, say) leaves the source as it was.
        box.textContent = source;
        box.classList.add('math-error');
    }
}

// Formulas past the answer's budget wait until they come near the view.
const formulaObserver = typeof IntersectionObserver === 'undefined' ? null : new IntersectionObserver(function (entries) {
    for (const entry of entries) {
        if (!entry.isIntersecting)
            continue;
        formulaObserver.unobserve(entry.target);
        typesetFormula(entry.target, !entry.target.classList.contains('math-inline'));
    }
}, {rootMargin: formulaViewMargin});

function typesetFormulaWithin(box, eager) {
    const display = !box.classList.contains('math-inline');
    if (!eager && formulaObserver) {
        const length = box.textContent.length;
        if (answerCost.formulas >= eagerFormulaCount || answerCost.formulaLength + length > eagerFormulaLength) {
            formulaObserver.observe(box);
            return;
        }
        answerCost.formulas += 1;
        answerCost.formulaLength += length;
    }
    typesetFormula(box, display);
}

// Highlights and typesets what lies under root (an element or a fragment), once. Eager (the
// export) does all of it at once; otherwise within the current answer's budget.
function typesetBlocks(root, eager) {
    if (!typesetting)
        return;
    eager = eager === true;
    if (!eager && !answerCost)
        beginAnswer();
    for (const code of root.querySelectorAll('pre > code'))
        highlightCode(code, eager);
    for (const box of root.querySelectorAll('span.math-inline, span.math-display, div.math-block'))
        typesetFormulaWithin(box, eager);
}

// The grammars compile on first use, all candidates at the first guess (about 150 ms), and their
// expressions run slowly the first few times: here each grammar reads a sample while the page is
// idle, one at a time, so no update pays for all of them at once.
const warmUpCode = 'import x\nfunction f(a, b) {\n  // note\n  return a + "s" * 2;\n}\n<p class="c">t</p>\n';
const warmUpFormula = '\\sum_{i=1}^{n} \\frac{x_i^2}{\\sqrt{y}} \\cdot \\left(a_{ij}\\right) \\text{t}';

function warmUp(pending) {
    requestIdleCallback(function () {
        if (pending.length) {
            hljs.highlight(warmUpCode, {language: pending.shift(), ignoreIllegals: true});
            warmUp(pending);
        } else {
            hljs.highlightAuto(warmUpCode, detectedLanguages);
            katex.renderToString(warmUpFormula, formulaOptions);
            katex.renderToString(warmUpFormula, Object.assign({displayMode: true}, formulaOptions));
            typesetWarm = true;
        }
    }, {timeout: 2000});
}

if (typesetting) {
    hljs.configure({ignoreUnescapedHTML: true, throwUnescapedHTML: false});
    warmUp(detectedLanguages.slice());
}
