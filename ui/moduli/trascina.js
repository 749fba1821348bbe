// Drag and drop: rows dragged within and between the panes, and files
// dropped on the window.
