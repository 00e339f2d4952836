'use strict';

// Highlights code away from the answer page's thread, so a grammar that takes its time on some
// text delays only its own block; the page ends this worker when a block runs over its budget.
// The first message names the scripts of highlight.js and its languages; then each message is one
// block: {id, text, language, detect: {length, relevance, languages}} and the answer is
// {id, value} with the highlighted markup, or {id, value: null} to leave the block plain.

let started = false;

onmessage = function (event) {
    const job = event.data;
    if (!started) {
        started = true;
        try {
            importScripts.apply(null, job.scripts);
        } catch (e) {
            // Without the library every block is answered plain.
        }
        return;
    }
    postMessage({id: job.id, value: typeof hljs !== 'undefined' ? highlight(job) : null});
};

function highlight(job) {
    const text = job.text;
    let result = null;
    if (job.language) {
        if (hljs.getLanguage(job.language))
            result = hljs.highlight(text, {language: job.language, ignoreIllegals: true});
    } else {
        const cut = text.length > job.detect.length ? text.lastIndexOf('\n', job.detect.length) : text.length;
        const guess = hljs.highlightAuto(text.substring(0, cut > 0 ? cut : job.detect.length), job.detect.languages);
        if (guess.language && guess.relevance >= job.detect.relevance)
            result = cut === text.length ? guess : hljs.highlight(text, {language: guess.language, ignoreIllegals: true});
    }
    return result && result.language ? result.value : null;
}
