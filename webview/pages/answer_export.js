'use strict';

// The export page, never shown: it highlights and typesets one rendered answer at a time, as the
// answer viewer does, and gives back the markup. The markup is parsed into a document without a
// window, so nothing it names is fetched, and the page's policy allows no remote image anyway.

const exportDocument = document.implementation.createHTMLDocument('');

// Whether the libraries loaded; without them the host writes the rendered answer as it is.
function exportReady() {
    return typesetting === true;
}

// encoded: Base64 of the UTF-8 body. Returns the highlighted, typeset markup.
function typesetForExport(encoded) {
    const box = exportDocument.createElement('div');
    box.innerHTML = atobUtf8(encoded);
    typesetBlocks(box, true);
    return box.innerHTML;
}
