// The library's content is its resources; this unit only gives it a body.
